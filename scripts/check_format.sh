#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it (.clang-format).
#   scripts/check_format.sh          check
#   scripts/check_format.sh --fix    rewrite the files in place
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/tvc-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/tvc-format.$$ | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  echo "tvc: these files are not formatted; run scripts/check_format.sh --fix" >&2
  rm -f /tmp/tvc-format.$$
  exit 1
fi
rm -f /tmp/tvc-format.$$
