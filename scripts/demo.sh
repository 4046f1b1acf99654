#!/usr/bin/env bash
# Builds the driver and its test host, then starts the driver the way a plant host would: the
# host program sits in a directory of its own with a device table and a media library beside it,
# is run from elsewhere, loads libquintrel.so by path, and prints what Open_yyy reports.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/demo"

if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  "$root/scripts/install-deps.sh"
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTREL_BUILD_TESTS=OFF \
    -DQUINTREL_BUILD_EDITOR=OFF -DQUINTREL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target quintrel quintrel-testhost -j "$(nproc)" >/dev/null

plant=$(mktemp -d)
trap 'rm -rf "$plant"' EXIT
cp "$build/tools/testhost/quintrel-testhost" "$plant/"
# Device 1: an SLC at 127.0.0.2; device 2: a PLC5 at 127.0.0.3 (kept in the table, never served).
printf '\x01\x02\x00\x00\x7f\x00\x02\x03\x00\x00\x7f\x01' >"$plant/RA_PLC_table.dat"
printf 'MZ-stand-in EIP_RockwellAutomation_MediaLibrary_1.0 end' >"$plant/Media3.dll"

echo "Host directory: $plant"
echo "  RA_PLC_table.dat: device 1 SLC 127.0.0.2, device 2 PLC5 127.0.0.3"
echo "  Media3.dll: carries the media library signature"
echo "Driver replies:"
(cd / && "$plant/quintrel-testhost" "$build/driver/libquintrel.so" \
  open "zcompare 1.2.4.0.3 1.2.4.0.2" close) | sed 's/^/  /'
