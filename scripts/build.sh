#!/usr/bin/env bash
# Installs what is missing, builds the page and the development build of the program with its tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
if [ -f "$here/web/package.json" ]; then
  (cd "$here/web" && npm run --silent build)
fi
cmake -S "$here" -B "$here/build" -DVELMOR_DEVELOPMENT=ON -DVELMOR_TESTS=ON >/dev/null
cmake --build "$here/build" -j"$(nproc)"
