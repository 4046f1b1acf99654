#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds quintrel.dll, the Windows test host and
# Velmora for Windows with MinGW-w64 into build/win64, and the 32-bit quintrel.dll and test host
# into build/win32; builds the Linux side of the tests (which serve the Windows programs from the
# simulator on loopback) once for each, into build/win64/linux and build/win32/linux, and runs
# those tests, the Windows programs under Wine: every driver case on both the x86-64 and the
# 32-bit library, since the hosts of this kind are very often 32-bit programs. Exits 0 only when
# every test passes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cross="$root/build/win64"
cross32="$root/build/win32"
linux="$cross/linux"
linux32="$cross32/linux"

# Quiet Wine, and no windows unless a test asks for its own display.
export WINEDEBUG=-all
unset DISPLAY

echo "=== windows: cross build"
cmake -S "$root" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUINTREL_WERROR=$werror -DQUINTREL_BUILD_TESTS=OFF -DQUINTREL_BUILD_EDITOR=ON >/dev/null
cmake --build "$cross" -j "$jobs"

echo "=== windows: 32-bit cross build of the library, the test host and the command-line tools"
cmake -S "$root" -B "$cross32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTREL_WERROR=$werror -DQUINTREL_BUILD_TESTS=OFF \
  -DQUINTREL_BUILD_EDITOR=OFF >/dev/null
cmake --build "$cross32" -j "$jobs" --target quintrel quintrel-testhost-win slcsim quintrel-poll \
  quintrel-table

echo "=== windows: Linux side of the tests"
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTREL_WERROR=$werror \
  -DQUINTREL_WINDOWS_BUILD_DIR="$cross" -DQUINTREL_WINDOWS_I686_BUILD_DIR="$cross32" \
  -DQUINTREL_BUILD_EDITOR=OFF -DQUINTREL_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$linux" -j "$jobs" --target windows_tests windows_velmora_tests slcsim

echo "=== windows: Linux side of the tests of the 32-bit build"
cmake -S "$root" -B "$linux32" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTREL_WERROR=$werror \
  -DQUINTREL_WINDOWS_BUILD_DIR="$cross32" \
  -DQUINTREL_BUILD_EDITOR=OFF -DQUINTREL_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$linux32" -j "$jobs" --target windows_tests slcsim

echo "=== windows: test under Wine (the first start creates the prefix)"
ctest --test-dir "$linux" -L '^windows$' --output-on-failure -j "$jobs" --timeout 300

echo "=== windows: the 32-bit library and test host under Wine"
ctest --test-dir "$linux32" -L '^windows$' --output-on-failure -j "$jobs" --timeout 300

echo "=== windows: Velmora's window cases under Wine"
# A Velmora case may miss its window on a heavily loaded machine (Wine's first window takes
# seconds to map), so a case that fails gets one second run before it counts as failed. Only
# these cases get it, and the count is printed so that a retry hiding a real fault shows.
failed_log="$linux/Testing/Temporary/LastTestsFailed.log"
rm -f "$failed_log"
if ctest --test-dir "$linux" -L '^velmora_window$' --output-on-failure -j "$jobs" --timeout 300; then
  echo "Velmora window cases that needed a second run: 0"
else
  retried=$(grep -c . "$failed_log" || true)
  echo "Velmora window cases that needed a second run: $retried"
  ctest --test-dir "$linux" --rerun-failed --output-on-failure -j "$jobs" --timeout 300
fi
