#!/usr/bin/env bash
# Builds the development program and the native tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs the native tests there; any report fails the
# test that caused it. Extra arguments go to ctest (for example -R socket). Not part of
# scripts/test.sh: the build and the run take several times as long.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build-asan" -DVELMOR_DEVELOPMENT=ON -DVELMOR_TESTS=ON -DVELMOR_ASAN=ON >/dev/null
cmake --build "$here/build-asan" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$here/build-asan" -j"$(nproc)" --output-on-failure --timeout 1200 "$@"
