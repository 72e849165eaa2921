#!/usr/bin/env bash
# Builds everything and runs every test suite; ends with one line "N passed, N failed".
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if ! "$here/scripts/build.sh"; then
  echo "the build failed"
  echo "0 passed, 1 failed"
  exit 1
fi
reports="$here/build/reports"
rm -rf "$reports"
mkdir -p "$reports"
status_file="$reports/status.txt"
: > "$status_file"
suite() {  # name, command...
  local name=$1; shift
  echo "== $name"
  "$@"
  echo "$name $?" >> "$status_file"
}

suite native ctest --test-dir "$here/build" -j"$(nproc)" --output-on-failure --timeout 600 \
  --output-junit "$reports/native.xml"
if [ -f "$here/web/package.json" ]; then
  suite web bash -c "cd '$here/web' && npx vitest run --reporter=default --reporter=junit --outputFile.junit='$reports/web.xml'"
fi
if [ -f "$here/standin/package.json" ]; then
  suite standin bash -c "cd '$here/standin' && npm test --silent -- --test-reporter=spec --test-reporter-destination=stdout --test-reporter=junit --test-reporter-destination='$reports/standin.xml'"
fi
shopt -s nullglob
e2e=("$here"/tests/e2e/*.test.mjs)
if [ ${#e2e[@]} -gt 0 ]; then
  # The end-to-end files start the stand-in from its build.
  (cd "$here/standin" && npx --no-install tsc -p .)
  # Each file drives a browser or the program with its helper processes: more files than cores at
  # once starve them all past their waits.
  cores=$(nproc)
  files_at_once=$(( cores >= 4 ? 4 : cores ))
  suite e2e node --test --test-concurrency=$files_at_once --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=junit --test-reporter-destination="$reports/e2e.xml" "${e2e[@]}"
fi
node "$here/tests/report.mjs" "$reports"
