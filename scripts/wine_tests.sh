#!/usr/bin/env bash
# Runs the test programs of the Windows build tree under Wine.
#   scripts/wine_tests.sh DIR [ctest arguments...]
# The Wine prefix lives in DIR/wineprefix and is created on the first run; Wine's home is the
# tests' home in DIR, never the real one. One Wine server stays up while ctest runs, so each
# test program starts in a fraction of a second, and is ended afterwards.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$top/$1
shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -x "$wine" ] || [ ! -x "$wineserver" ]; then
  echo "tvc: Wine is missing ($wine); scripts/setup.sh installs it" >&2
  exit 1
fi
export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all HOME="$dir/test-home"
mkdir -p "$HOME"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix in $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || { echo "tvc: wineboot failed" >&2; exit 1; }
  # A program that crashes (the death tests make some on purpose) just ends, instead of
  # waiting in Wine's debugger.
  "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
    >/dev/null 2>&1
  "$wineserver" -w
fi
"$wineserver" -p
# Wine starts its own service processes with the first program of a session, and they inherit
# that program's output: started under ctest they would hold its pipe open until the server
# ends. So they are started here first, with nowhere to write.
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@")
status=$?
"$wineserver" -k
exit $status
