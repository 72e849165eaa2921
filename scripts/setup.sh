#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root). Safe to run again:
# only missing packages are installed, and npm packages come from the committed lock files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git ca-certificates openssl curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsecret-1-dev
  libboost1.81-dev libcurl4-openssl-dev libssl-dev zlib1g-dev nlohmann-json3-dev
  libbrotli-dev brotli libidn2-dev libarchive-dev libgtest-dev libgmock-dev googletest
  locales xvfb xauth openbox xdotool x11-utils dbus dbus-x11 gnome-keyring libsecret-tools
  webkit2gtk-driver glib-networking tinyproxy libnotify-bin python3 python3-gi xclip
  chromium fonts-dejavu-core fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's tools (Vite 8, Vitest) need Node.js 20.19 or newer; Debian 12's own nodejs is 18.
need_major=20 need_minor=19
if ! command -v node >/dev/null 2>&1; then
  echo "setup: Node.js ${need_major}.${need_minor} or newer is needed and none is installed" >&2
  exit 1
fi
ver=$(node -p 'process.versions.node')
major=${ver%%.*}; rest=${ver#*.}; minor=${rest%%.*}
if [ "$major" -lt "$need_major" ] || { [ "$major" -eq "$need_major" ] && [ "$minor" -lt "$need_minor" ]; }; then
  echo "setup: Node.js ${need_major}.${need_minor} or newer is needed; this machine has ${ver}" >&2
  exit 1
fi

# npm packages of each JavaScript project, from its lock file.
for dir in web standin tests/e2e tests/peers; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    stamp="$here/$dir/node_modules/.lock-stamp"
    if [ ! -f "$stamp" ] || ! cmp -s "$here/$dir/package-lock.json" "$stamp"; then
      (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$here/$dir/package-lock.json" "$stamp"
    fi
  fi
done

# The local certificate authority and the stand-in's localhost certificate for development builds.
"$here/scripts/dev-ca.sh"
