#!/usr/bin/env bash
# The driver talking to a controller in under a minute: builds the driver, the simulator and the
# command-line host (only what is missing), starts a simulated SLC 5/05 on a free loopback
# address, sets up a host directory with the device table and a media library file beside
# quintrel-poll, reads and writes a handful of channels, and stops the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/demo"
host="$build/host"

say() { printf '\n== %s\n' "$*"; }

if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  say "Installing the compiler and CMake"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    build-essential cmake
fi

say "Building the driver, the simulator and quintrel-poll in build/demo"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUINTREL_BUILD_TESTS=OFF \
    -DQUINTREL_BUILD_EDITOR=OFF -DQUINTREL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target quintrel slcsim quintrel-poll >/dev/null

# The host directory: the driver reads its device table and finds the media library beside the
# host program, so quintrel-poll, the library and both files live together.
rm -rf "$host"
mkdir -p "$host"
cp "$build/tools/poll/quintrel-poll" "$build/driver/libquintrel.so" "$host/"
printf 'MZ EIP_RockwellAutomation_MediaLibrary_1.0\n' >"$host/Media1.dll"

cat >"$host/plant.txt" <<'VALUES'
N7:0 = 1200
N7:1 = 65535
F8:0 = 21.5
T4:0 = 0xC000 100 37     # timing: EN and TT set, ACC 37 of PRE 100
T4:1 = 0xA000 50 50      # done: EN and DN set
B3:0 = 0x0005
VALUES

sim_pid=""
stop_simulator() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    say "Simulator stopped"
  fi
}
trap stop_simulator EXIT

# The first free address of 127.0.0.2-254, starting at a random one: a bind that fails makes
# the simulator exit at once, and then the next address is tried.
address=""
start=$((RANDOM % 253))
for step in $(seq 0 252); do
  candidate="127.0.0.$(( (start + step) % 253 + 2 ))"
  log="$build/slcsim.log"
  "$build/tools/slcsim/slcsim" --listen "$candidate" --values "$host/plant.txt" >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    if grep -q 'listening on' "$log"; then address=$candidate; break; fi
    if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  if [ -n "$address" ]; then break; fi
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
done
if [ -z "$address" ]; then
  echo "demo: no free loopback address in 127.0.0.2-254 for the simulator" >&2
  exit 1
fi

# Device 1 of the table: the device number, the address least significant octet first, type 0.
IFS=. read -r a b c d <<<"$address"
printf "\\x01\\x$(printf %02x "$d")\\x$(printf %02x "$c")\\x$(printf %02x "$b")\\x$(printf %02x "$a")\\x00" \
  >"$host/RA_PLC_table.dat"

say "Simulated SLC 5/05 on $address:44818 is device 1 of $host/RA_PLC_table.dat"

poll() {
  echo "\$ quintrel-poll $*"
  "$host/quintrel-poll" "$@"
}

say "Reading an integer, a float, a timer's accumulated value and done bits, a bit of B3"
poll 1:N7:0 1:N7:1 1:F8:0 1:T4:0.ACC 1:T4:0.PRE 1:T4:0.DN 1:T4:1.DN 1:B3:0/2

say "Writing an integer, a float and a timer's accumulated value, then reading them back"
poll 1:N7:0=4321 1:F8:0=-3.75 1:T4:0.ACC=100 1:N7:0 1:F8:0 1:T4:0.ACC 1:T4:0.DN

say "Watching four polls while another host writes N7:0; only changes are shown after the first"
( sleep 0.45; "$host/quintrel-poll" 1:N7:0=5000 >/dev/null ) &
writer=$!
poll --watch --interval 300 --count 4 1:N7:0 1:F8:0 1:T4:0.ACC
wait "$writer"

say "Reading a channel the controller does not have: the driver says why it failed"
# The controller has no file N9. The host sees only "failed"; quintrel-poll turns the driver's
# trace on (-v shows it too, on standard error) and puts the driver's reason beside the channel.
poll -v 1:N7:0 1:N9:0 2>&1 || true
