#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration (build-tsan/) and runs the engine tests in it.
#   scripts/tsan.sh [ctest args...]     (default: -R "Reader|EngineCopy|RegisterInfo")
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" || exit 1
"$top/scripts/build.sh" build-tsan Debug -DTVC_SANITIZE=thread || exit 1
cd "$top/build-tsan"
if [ $# -eq 0 ]; then set -- -R "Reader|EngineCopy|RegisterInfo"; fi
exec ctest --output-on-failure "$@"
