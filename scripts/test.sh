#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test.
#   default   warnings as errors under CI, all unit, end-to-end and UI tests
#   sanitize  the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz      short runs of every fuzz harness (scripts/fuzz-smoke.sh)
#   windows   the Windows build, its programs under Wine (scripts/test-windows.sh)
#   packages  every package built and checked as installed (scripts/test-packages.sh)
# A stage whose script is missing fails the command: a test area never drops out unseen.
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

for stage in fuzz-smoke.sh test-windows.sh test-packages.sh; do
  if [ ! -x "$root/scripts/$stage" ]; then
    echo "test stage scripts/$stage is missing or not executable" >&2
    exit 1
  fi
  echo "=== $stage"
  "$root/scripts/$stage"
done
echo "=== all tests passed"
