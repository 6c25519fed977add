#!/usr/bin/env bash
# Builds the ThreadSanitizer tree (build-tsan/: the program, the engine tests and the
# end-to-end tests, optimised, so that the tests run at a bearable speed) and runs the engine
# tests and the end-to-end copy tests in it. A data race fails the test that ran into it.
#   scripts/tsan.sh [ctest args...]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" build-tsan RelWithDebInfo -DTVC_SANITIZE=thread -DTVC_WERROR=ON \
  -- tvc tvc_engine_test tvc_e2e_test || exit 1
cd "$top/build-tsan"
# halt_on_error: the first race ends the test with a failure instead of a warning only.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 900 -L tvc_engine_test "$@" || status=1
ctest --output-on-failure -j "$(nproc)" --timeout 900 -L tvc_e2e_test -R 'Copy' "$@" || status=1
exit $status
