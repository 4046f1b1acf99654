#!/usr/bin/env bash
# The long soak: 200,000 transactions across 32 simulated controllers with faults injected at
# random, through the built library in a host process. Builds build/default when needed.
#   scripts/soak.sh [quintrel-soak options]   (defaults: --transactions 200000 --devices 32)
# The figures also go to build/default/reliability-results/soak-long.md for the report.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${SOAK_BUILD:-$root/build/default}

if [ ! -x "$build/tests/reliability/quintrel-soak" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target quintrel-soak quintrel quintrel-testhost >/dev/null
mkdir -p "$build/reliability-results"
exec "$build/tests/reliability/quintrel-soak" --transactions 200000 --devices 32 \
  --first-address 127.0.23.101 --report "$build/reliability-results/soak-long.md" "$@"
