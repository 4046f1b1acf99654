#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test.
#   default   warnings as errors under CI, all unit, end-to-end and UI tests
#   sanitize  the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
# Further stages (the Windows build under Wine, short fuzz runs) run when their scripts exist.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/install-deps.sh"

jobs=$(nproc)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
export QT_QPA_PLATFORM=offscreen

run_config() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "=== $name: configure and build"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINTREL_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $name: test"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_config default
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config sanitize -DQUINTREL_SANITIZE=ON -DQUINTREL_BUILD_BENCH=OFF

for stage in fuzz-smoke.sh test-windows.sh; do
  if [ -x "$root/scripts/$stage" ]; then
    echo "=== $stage"
    "$root/scripts/$stage"
  fi
done
echo "=== all tests passed"
