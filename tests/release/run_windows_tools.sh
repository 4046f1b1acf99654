#!/usr/bin/env bash
# The Windows command-line tools under Wine, as a Windows user commissions with them: in a host
# directory holding quintrel.dll, quintrel-table.exe writes the device table, and quintrel-poll.exe
# writes and reads back channels through quintrel.dll, once against slcsim.exe and once against
# the Linux simulator. WINEPREFIX must name a ready prefix.
# Usage: run_windows_tools.sh LINUX_SLCSIM FIRST LAST QUINTREL_DLL POLL_EXE TABLE_EXE SLCSIM_EXE
set -euo pipefail
linux_slcsim=$1 first=$2 last=$3 dll=$4 poll=$5 table=$6 slcsim_exe=$7
here=$(cd "$(dirname "$0")" && pwd)
wine=${QUINTREL_WINE:-wine}
host=$(mktemp -d)
trap 'rm -rf "$host"' EXIT
cp "$dll" "$host/quintrel.dll"
cp "$poll" "$host/quintrel-poll.exe"
cp "$table" "$host/quintrel-table.exe"
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$slcsim_exe" >"$host/slcsim-windows"
chmod +x "$host/slcsim-windows"

# The table as quintrel-table.exe writes it, for the address with_simulator.sh chose.
poll_with_table() {
  local address
  address=$(od -An -tu1 -j1 -N4 RA_PLC_table.dat | awk '{ print $4 "." $3 "." $2 "." $1 }')
  rm -f RA_PLC_table.dat
  "$wine" ./quintrel-table.exe add 1 "$address" SLC
  "$wine" ./quintrel-poll.exe "$@"
}
export -f poll_with_table
export wine

status=0
for slcsim in "$host/slcsim-windows" "$linux_slcsim"; do
  echo "--- quintrel-poll.exe against $(basename "$slcsim")"
  output=$("$here/with_simulator.sh" "$slcsim" "$host" "$first" "$last" \
    bash -c 'poll_with_table "$@"' poll 1:N7:3=2718 1:F8:1=-6.5 1:N7:3 1:F8:1 | tr -d '\r') ||
    status=1
  echo "$output"
  grep -qE '^1:N7:3 += 2718$' <<<"$output" || { echo "N7:3 was not read back" >&2; status=1; }
  grep -qE '^1:F8:1 += -6.5$' <<<"$output" || { echo "F8:1 was not read back" >&2; status=1; }
done
exit $status
