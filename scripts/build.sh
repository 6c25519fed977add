#!/usr/bin/env bash
# Configures (once) and builds one build tree incrementally.
#   scripts/build.sh DIR BUILD_TYPE [extra cmake args...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; type=$2; shift 2
if [ ! -f "$top/$dir/build.ninja" ]; then
  cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
fi
cmake --build "$top/$dir" -- -k 0 >&2 || cmake --build "$top/$dir" >&2
