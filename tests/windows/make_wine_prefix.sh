#!/bin/sh
# Creates the Wine prefix the Windows tests share, once, before any of them runs. Wine's first
# start builds the whole prefix (registry, system directory), which takes a while on a cold
# machine; later starts find it ready and return at once.
set -eu
prefix=$1
wine=${2:-wine}
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$prefix/system.reg" ] || [ ! -d "$prefix/drive_c/windows/system32" ]; then
  mkdir -p "$(dirname "$prefix")"
  "$wine" wineboot --init >/dev/null 2>&1 || true
fi
# Wait until the prefix is written out and the server has gone idle, so the tests start on a
# finished prefix.
wineserver="$(dirname "$(command -v "$wine")")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -w
test -f "$prefix/system.reg" && test -d "$prefix/drive_c/windows/system32"
echo "wine prefix ready: $prefix"
