#!/usr/bin/env bash
# Takes a screenshot of each dialog of Velmora for Windows into docs/, beside the Qt ones:
# Velmora runs under Wine in a virtual desktop (so Wine draws the title bars) on a private X
# server, in a directory with a sample device table, and window-remote opens each dialog.
#   docs/velmora-win-plc-id-table.png   the device table dialog, one row selected
#   docs/velmora-win-plc-properties.png the properties dialog as Add opens it
#   docs/velmora-win-about.png          the About box
# Uses the cross build in build/win64, or QUINTREL_WINDOWS_BUILD_DIR, building what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cross=${QUINTREL_WINDOWS_BUILD_DIR:-$root/build/win64}
docs="$root/docs"

if [ ! -f "$cross/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTREL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$cross" -j "$(nproc)" --target velmora-win window-remote >/dev/null
velmora="$cross/editor/win32/Velmora.exe"
remote="$cross/tools/testhost-win/window-remote.exe"

# A prefix of the screenshots' own, set to one virtual desktop for every program in it, so that
# Velmora and window-remote see each other's windows and Wine draws the frames.
export WINEPREFIX="$cross/wineprefix-screenshots" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$root/tests/windows/make_wine_prefix.sh" "$WINEPREFIX" >/dev/null
# Wine's own TrueType fonts (Tahoma, and Marlett for the caption buttons) are not picked up from
# where Debian installs them; a copy among the prefix's fonts is.
cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
wineserver -w

work=$(mktemp -d)
xvfb_pid=
velmora_pid=
cleanup() {
  # Every Windows process of this prefix is one this script started.
  if [ -n "$velmora_pid" ]; then wineserver -k 2>/dev/null || true; fi
  wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# An X server on a display number of its own choosing.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

# Devices 1 to 3: an SLC, a PLC5 and one whose type byte names no family.
printf '\x01\x0a\x01\xa8\xc0\x00\x02\x0b\x01\xa8\xc0\x01\x03\x0c\x01\xa8\xc0\x07' \
  >"$work/RA_PLC_table.dat"

remote() { (cd "$work" && wine "$remote" "$@"); }
# Crops the root window to the named window's frame and writes it into docs/.
shoot() {
  local geometry
  geometry=$(remote wait "$1")
  read -r x y w h <<<"$geometry"
  sleep 0.5  # let the window finish painting
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$docs/$2"
  echo "wrote docs/$2"
}

(cd "$work" && exec wine "$velmora") &
velmora_pid=$!
mkdir -p "$docs"

remote wait "PLC ID Table" >/dev/null
remote key "PLC ID Table" 1000 0x24  # select the top row
shoot "PLC ID Table" velmora-win-plc-id-table.png

remote click "PLC ID Table" 1001
shoot "PLC properties editor" velmora-win-plc-properties.png
remote click "PLC properties editor" 2
remote gone "PLC properties editor"

remote syscommand "PLC ID Table" 16
shoot "About Velmora" velmora-win-about.png
remote click "About Velmora" 1
remote gone "About Velmora"

remote close "PLC ID Table"
wait "$velmora_pid" || true
velmora_pid=
