#!/usr/bin/env bash
# Compiles the engine and everything it depends on with clang and -Wthread-safety -Werror
# (build-clang/), so that a field touched without the lock its GUARDED_BY names, or a function
# called without the lock it REQUIRES, fails the build. Only the libraries are built: the
# analysis needs the compiler, not a test run.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exec "$top/scripts/build.sh" build-clang Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DTVC_BUILD_TESTS=OFF -DTVC_WERROR=ON -- tvc_engine
