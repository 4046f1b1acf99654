#!/usr/bin/env bash
# Takes the README's pictures of Velmora on a virtual X display: the device table window with a
# small sample table, the properties dialog that Add opens, and the built-in help window beside
# the table window and beside the properties dialog. Builds velmora (and its 7.chm) when it is
# not built yet. Writes docs/velmora.png, docs/velmora-properties.png, docs/velmora-help.png and
# docs/velmora-help-properties.png.
#   VELMORA=/path/to/velmora  use that binary instead (its 7.chm beside it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

for tool in Xvfb openbox xdotool import xprop xwininfo; do
  command -v "$tool" >/dev/null || "$root/scripts/install-deps.sh"
done

velmora=${VELMORA:-}
if [ -z "$velmora" ]; then
  build="$root/build/screenshot"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUINTREL_BUILD_TESTS=OFF \
    -DQUINTREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target velmora -j "$(nproc)" >/dev/null
  velmora="$build/editor/velmora"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Four controllers on one plant network; records are device, address (little-endian), type.
printf '\x01\x0a\x01\xa8\xc0\x00\x02\x0b\x01\xa8\xc0\x00\x05\x14\x01\xa8\xc0\x01\x0c\x1e\x01\xa8\xc0\x00' \
  >"$work/RA_PLC_table.dat"

# Xvfb picks a free display and writes its number to the descriptor.
exec 3<> >(:)
Xvfb -displayfd 3 -screen 0 1600x640x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

mkdir -m 700 "$work/runtime"
(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb exec "$velmora") >"$work/velmora.log" 2>&1 &
velmora_pid=$!
pids+=("$velmora_pid")

# Shoots a window with the frame the window manager put round it.
shoot() {
  local window
  window=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  sleep 1
  import -frame -window "$window" "$root/docs/$2"
}

# The frame of a window as "x y width height", from the client's place and the frame extents.
frame_of() {
  local id=$1 l r t b x y w h
  read -r l r t b <<<"$(xprop -id "$id" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)"
  x=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$id" | sed -n 's/.*Width: *//p')
  h=$(xwininfo -id "$id" | sed -n 's/.*Height: *//p')
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# Shoots the part of the screen that holds the named windows, with a margin.
shoot_together() {
  local picture=$1 left=100000 top=100000 right=0 bottom=0 id x y w h
  shift
  for name in "$@"; do
    id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$name\$" | head -n 1)
    read -r x y w h <<<"$(frame_of "$id")"
    ((x < left)) && left=$x
    ((y < top)) && top=$y
    ((x + w > right)) && right=$((x + w))
    ((y + h > bottom)) && bottom=$((y + h))
  done
  sleep 1
  left=$((left > 8 ? left - 8 : 0))
  top=$((top > 8 ? top - 8 : 0))
  import -window root -crop "$((right - left + 8))x$((bottom - top + 8))+$left+$top" +repage \
    "$root/docs/$picture"
}

shoot 'PLC ID Table' velmora.png
# The focus starts on the list; Tab reaches Add, Space presses it.
xdotool key Tab space
shoot 'PLC properties editor' velmora-properties.png
xdotool key Escape
sleep 0.5
# The focus is back on Add; three Tabs reach Help.
xdotool key Tab Tab Tab space
shoot_together velmora-help.png 'PLC ID Table' 'Velmora Help'
# Back in the table window, three Shift+Tabs go from Help to Add: the properties dialog opens
# while the help stays beside it.
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^PLC ID Table$' | head -n 1)"
xdotool key shift+Tab shift+Tab shift+Tab space
shoot_together velmora-help-properties.png 'PLC ID Table' 'PLC properties editor' 'Velmora Help'
xdotool key Escape
sleep 0.5
xdotool key Escape
timeout 10 tail --pid="$velmora_pid" -f /dev/null
echo "wrote docs/velmora.png, docs/velmora-properties.png, docs/velmora-help.png and" \
  "docs/velmora-help-properties.png"
