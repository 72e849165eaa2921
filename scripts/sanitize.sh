#!/usr/bin/env bash
# Builds the development program and the native tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, runs the native tests there, then the end-to-end
# lifetime file (reloads, and Ctrl+Q with reads, an upload and a socket in flight, ten times) against
# the sanitized program. Any report fails the run. Extra arguments go to ctest (for example
# -R socket), and then only the native tests run. Run it inside its own network namespace. Not part
# of scripts/test.sh: the second build and the sanitized run take several times as long.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-asan
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DVELMOR_DEVELOPMENT=ON -DVELMOR_TESTS=ON -DVELMOR_ASAN=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest=(ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 1200)
if [ $# -gt 0 ]; then
  exec "${ctest[@]}" "$@"
fi

# This test measures the peak resident memory while a 64 MiB body passes a megabyte at a time.
# The quarantine keeps every freed block (256 MiB by default) to catch later uses, and the
# stack-use-after-return check gives each thread heap-made stack frames: it would measure those
# (80 and 9 MiB here against its bound of 16). It runs without both; the other tests read bodies
# on the same roads with them.
bounded='^Commands\.BatchesAndMemoryStayBoundedForPlainAndGzipBodies$'
status=0
"${ctest[@]}" -E "$bounded" || status=1
ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_stack_use_after_return=0" \
  "${ctest[@]}" -R "$bounded" || status=1

# The program writes its reports to files the tests read (tests/e2e/lib/session.mjs,
# sanitizerReports), ends with status 86 on one, and looks for leaks at its end.
logs=$build/sanitizer
rm -rf "$logs"
mkdir -p "$logs"
(cd "$here/standin" && npx --no-install tsc -p .)
VELMOR_PROGRAM=$build/src/velmor VELMOR_WEB_DIST=$build/web-dist \
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=1:exitcode=86:log_path=$logs/asan" \
  LSAN_OPTIONS="suppressions=$here/tests/e2e/lib/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$logs/ubsan" \
  node --test --test-reporter=spec "$here/tests/e2e/lifetime.test.mjs" || status=1
# Reports of programs that a test did not wait for (those the harness stopped) fail the run too.
for report in "$logs"/*; do
  [ -e "$report" ] || continue
  echo "== $report"
  cat "$report"
  status=1
done
exit $status
