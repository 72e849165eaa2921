#!/usr/bin/env bash
# Throughput and memory of the HTTP exchange proxy beside the curl command, on one loopback
# server: a download and an upload through http_request / http_read / http_write, over HTTP/2 and
# over HTTP/1.1. Prints figures; checks nothing. Needs a build (scripts/build.sh or cmake with
# VELMOR_TESTS=ON), node, openssl and curl.
#
#   bench/http.sh [size in MiB, default 256]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
driver="$here/build/bench/http_bench"
mib=${1:-256}
size=$((mib * 1024 * 1024))
small=$((32 * 1024 * 1024))
[ -x "$driver" ] || cmake --build "$here/build" --target http_bench >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A throw-away authority and a certificate for localhost.
(
  cd "$work"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj '/CN=bench CA' \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout ca.key -out ca.pem
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout server.key -out server.csr
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile server.ext -out server.pem
) >/dev/null 2>&1

mkfifo "$work/ports"
node "$here/tests/peers/https_server.mjs" --cert "$work/server.pem" --key "$work/server.key" > "$work/ports" &
server_pid=$!
read -r ports < "$work/ports"
h2_port=$(node -p "JSON.parse(process.argv[1]).port" "$ports")
h1_port=$(node -p "JSON.parse(process.argv[1]).http1" "$ports")
head -c "$size" /dev/zero > "$work/upload.bin"

# best <runs> <command...>: the fastest of several runs (the machine may be busy with other work)
best_ours() {
  local out best="" rate best_rate=0
  for _ in 1 2 3; do
    out=$("$driver" --ca "$work/ca.pem" "$@")
    rate=$(node -p "const j = JSON.parse(process.argv[1]); j.bytes / j.seconds" "$out")
    if node -e "process.exit(Number(process.argv[1]) > Number(process.argv[2]) ? 0 : 1)" "$rate" "$best_rate"; then
      best=$out best_rate=$rate
    fi
  done
  echo "$best"
}
best_curl() {  # prints "<bytes per second> <peak KiB>" of the fastest run
  local rate best_rate=0 best_mem=0
  for _ in 1 2 3; do
    rate=$(/usr/bin/time -f '%M' -o "$work/mem" curl -s -o /dev/null --cacert "$work/ca.pem" "$@")
    if node -e "process.exit(Number(process.argv[1]) > Number(process.argv[2]) ? 0 : 1)" "$rate" "$best_rate"; then
      best_rate=$rate best_mem=$(cat "$work/mem")
    fi
  done
  echo "$best_rate $best_mem"
}

# run <label> <curl protocol flag> <port>
run() {
  local label=$1 flag=$2 origin="https://localhost:$3"
  local down="$origin/bytes?size=$size&chunk=262144&fill=same"
  report "$label download" "$(best_ours --url "$down" --mode download)" \
    "$("$driver" --ca "$work/ca.pem" --url "$origin/bytes?size=$small&chunk=262144&fill=same" --mode download)" \
    $(best_curl "$flag" -w '%{speed_download}' "$down")
  report "$label upload" "$(best_ours --url "$origin/sink" --mode upload --size "$size")" \
    "$("$driver" --ca "$work/ca.pem" --url "$origin/sink" --mode upload --size "$small")" \
    $(best_curl "$flag" -X POST -H 'content-type: application/octet-stream' -T "$work/upload.bin" -w '%{speed_upload}' "$origin/sink")
}

# report <label> <driver json> <driver json, 32 MiB> <curl bytes/s> <curl peak KiB>
report() {
  node -e '
    const [label, ours, small, curl, curlKib, mib] = process.argv.slice(1);
    const o = JSON.parse(ours), s = JSON.parse(small);
    const ourRate = o.bytes / o.seconds / 1048576, curlRate = Number(curl) / 1048576;
    const growth = (j) => ((j.peak_kib - j.base_kib) / 1024).toFixed(1);
    console.log(`${label.padEnd(18)} ours ${ourRate.toFixed(0).padStart(5)} MiB/s   curl ${curlRate.toFixed(0).padStart(5)} MiB/s   ratio ${(ourRate / curlRate).toFixed(2)}   ` +
      `memory +${growth(o)} MiB during ${mib} MiB, +${growth(s)} MiB during 32 MiB (peak ${(o.peak_kib / 1024).toFixed(1)} MiB)   curl peak ${(Number(curlKib) / 1024).toFixed(1)} MiB`);
  ' "$@" "$mib"
}

echo "body size: $mib MiB, fastest of three runs; targets: ratio at least 0.80, memory growth independent of the body size"
run "HTTP/2" --http2 "$h2_port"
run "HTTP/1.1" --http1.1 "$h1_port"
