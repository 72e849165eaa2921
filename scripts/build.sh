#!/usr/bin/env bash
# Installs what is missing, builds the development build of the program with its tests (CMake
# builds the page from web/ into the asset table).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -DVELMOR_DEVELOPMENT=ON -DVELMOR_TESTS=ON >/dev/null
cmake --build "$here/build" -j"$(nproc)"
