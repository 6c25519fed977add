#!/usr/bin/env bash
# Configures and builds one build tree incrementally.
#   scripts/build.sh DIR BUILD_TYPE [extra cmake args...] [-- build targets...]
# The tree is configured again whenever the build type or the extra arguments differ from the
# ones it was configured with, so switching a sanitizer or the build type never leaves stale
# settings in place. ccache is used when it is installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; type=$2; shift 2
cmake_args=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  cmake_args+=("$1"); shift
done
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The test programs use a precompiled header; ccache caches such compiles only when told
  # that the header's macros and time macros may be taken as they are.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
fi
# The tree is also configured again when GoogleTest appears (scripts/setup.sh --test), since a
# tree configured without it builds the program alone.
gtest=""
[ -f /usr/include/gtest/gtest.h ] && gtest="gtest"
wanted="$type ${cmake_args[*]:-} ${launcher[*]:-} $gtest"
stamp="$top/$dir/.tvc-configured-with"
if [ ! -f "$top/$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  fresh=()
  # A fresh configure forgets options that are no longer given (a sanitizer switched off).
  [ -f "$top/$dir/CMakeCache.txt" ] && fresh=(--fresh)
  cmake ${fresh[@]+"${fresh[@]}"} -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    ${cmake_args[@]+"${cmake_args[@]}"} ${launcher[@]+"${launcher[@]}"} >/dev/null
  printf '%s' "$wanted" > "$stamp"
fi
build=(cmake --build "$top/$dir")
[ ${#targets[@]} -gt 0 ] && build+=(--target "${targets[@]}")
"${build[@]}" -- -k 0 >&2 || "${build[@]}" >&2
