#!/usr/bin/env bash
# Runs a host against a simulated controller, the way a user commissions one: starts SLCSIM on
# the first free address of FIRST-LAST (port 44818, the driver's), makes it device 1 of a device
# table in HOST_DIR with a media library beside it, runs COMMAND there, stops the simulator and
# exits with COMMAND's status. COMMAND's output goes to standard output.
# Usage: with_simulator.sh SLCSIM HOST_DIR FIRST LAST COMMAND...
set -euo pipefail
slcsim=$1 host_dir=$2 first=$3 last=$4; shift 4
prefix=${first%.*} low=${first##*.} high=${last##*.}
log=$(mktemp)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -f "$log"
}
trap cleanup EXIT

address=
for ((octet = low; octet <= high; octet++)); do
  "$slcsim" --listen "$prefix.$octet" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    if grep -q '^slcsim: listening' "$log"; then address=$prefix.$octet; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$address" ] && break
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=
done
if [ -z "$address" ]; then
  echo "with_simulator.sh: no free address in $first-$last:" >&2; cat "$log" >&2; exit 4
fi

IFS=. read -r a b c d <<<"$address"
printf "\\x01\\x$(printf %02x "$d")\\x$(printf %02x "$c")\\x$(printf %02x "$b")\\x$(printf %02x "$a")\\x00" \
  >"$host_dir/RA_PLC_table.dat"
printf 'MZ EIP_RockwellAutomation_MediaLibrary_1.0\n' >"$host_dir/Media1.dll"
status=0
(cd "$host_dir" && "$@") || status=$?
exit $status
