#!/usr/bin/env bash
# The example host in C against a simulated controller: copied into a host directory of its own,
# it must write a word, read the same value back and stop the driver.
# Usage: run_example_host.sh EXAMPLE_HOST LIBRARY SLCSIM FIRST LAST
set -euo pipefail
host=$1 library=$2 slcsim=$3 first=$4 last=$5
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$host" "$dir/host"
output=$("$here/with_simulator.sh" "$slcsim" "$dir" "$first" "$last" ./host "$library" 1 7 0 4321)
echo "$output"
grep -qx 'started QORLAN, media library 1' <<<"$output"
grep -qx 'N7:0 = 4321' <<<"$output"
