#!/usr/bin/env bash
# Takes the README's pictures of Velmora on a virtual X display: the device table window with a
# small sample table, and the properties dialog that Add opens. Builds velmora when it is not
# built yet. Writes docs/velmora.png and docs/velmora-properties.png.
#   VELMORA=/path/to/velmora  use that binary instead
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

for tool in Xvfb openbox xdotool import; do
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
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

(cd "$work" && XDG_RUNTIME_DIR="$work" exec "$velmora") >"$work/velmora.log" 2>&1 &
velmora_pid=$!
pids+=("$velmora_pid")

# Shoots a window with the frame the window manager put round it.
shoot() {
  local window
  window=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  sleep 1
  import -frame -window "$window" "$root/docs/$2"
}

shoot 'PLC ID Table' velmora.png
# The focus starts on the list; Tab reaches Add, Space presses it.
xdotool key Tab space
shoot 'PLC properties editor' velmora-properties.png
xdotool key Escape
sleep 0.5
xdotool key Escape
timeout 10 tail --pid="$velmora_pid" -f /dev/null
echo "wrote docs/velmora.png and docs/velmora-properties.png"
