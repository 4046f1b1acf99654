#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all on loopback: the micro-benchmarks, the
# loopback benchmark (floor, driver, the independent client nodepccc, the comparison on one
# shared CPU, many devices, allocations, simulator capacity) and the instruction counts under
# callgrind. The raw figures go to
# docs/performance/, and the tables and the plot in docs/PERFORMANCE.md are refreshed from them.
#   scripts/bench.sh [--addresses FIRST-LAST]           the full run, ten to twenty minutes; publishes
#                                                       into docs/
#   scripts/bench.sh --quick [--addresses FIRST-LAST]   a short run that only shows everything
#                                                       works; writes into
#                                                       build/bench/quick-results, docs/ alone
# --addresses: the loopback range the simulators bind, 127.0.30.1-127.0.31.254 unless told.
# --placement separate|shared|free: where the loopback benchmark runs host and simulators
# (separate unless told; see the top of bench/loopback_bench.cc). The instruction counts do
# not depend on it.
# nodepccc is installed with npm into build/bench/peers; without npm, or when the install
# fails, its row is skipped with a message and the rest runs as before.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
addresses=127.0.30.1-127.0.31.254
placement=separate
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --addresses) addresses=${2:?--addresses takes FIRST-LAST}; shift ;;
    --placement) placement=${2:?--placement takes separate, shared or free}; shift ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/install-deps.sh"

build="$root/build/bench"
bin="$build/bench"
if [ $quick -eq 1 ]; then out="$build/quick-results"; else out="$root/docs/performance"; fi
mkdir -p "$out"

echo "=== build (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUINTREL_BUILD_BENCH=ON \
  -DQUINTREL_BUILD_TESTS=OFF -DQUINTREL_BUILD_EDITOR=OFF -DQUINTREL_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quintrel quintrel_micro_bench quintrel_loopback_bench

echo "=== the machine"
{
  echo "cpu: $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "cores: $(nproc)"
  echo "hypervisor: $(lscpu | sed -n 's/^Hypervisor vendor: *//p' | head -1)"
  echo "kernel: $(uname -r)"
  echo "os: $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "compiler: $(c++ --version | head -1)"
  echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
} | tee "$out/machine.txt"

echo "=== the independent client: nodepccc, installed with npm into the build tree"
peers="$build/peers"
peer_args=()
peer_status="skipped: npm is not installed"
if command -v npm >/dev/null && command -v node >/dev/null; then
  mkdir -p "$peers"
  if [ -f "$peers/node_modules/nodepccc/package.json" ] ||
     npm install --prefix "$peers" --no-audit --no-fund --no-save nodepccc@0.1.17 >"$peers/npm.log" 2>&1; then
    peer_args=(--nodepccc "$peers")
    peer_status="nodepccc $(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$peers/node_modules/nodepccc/package.json"), node $(node --version)"
  else
    peer_status="skipped: npm could not install nodepccc (see $peers/npm.log)"
  fi
fi
echo "peer: $peer_status" | tee "$out/peers.txt"

echo "=== driver and floor send the same bytes and read the same values"
"$bin/quintrel_loopback_bench" --verify --addresses "$addresses"

echo "=== micro-benchmarks"
micro_args=()
if [ $quick -eq 1 ]; then micro_args+=(--benchmark_min_time=0.01); fi
"$bin/quintrel_micro_bench" "${micro_args[@]}" \
  --benchmark_out="$out/micro.json" --benchmark_out_format=json

echo "=== loopback: floor, driver, the shared-core comparison, many devices, allocations, simulator capacity"
loop_args=(--placement "$placement")
if [ $quick -eq 1 ]; then loop_args+=(--quick); fi
"$bin/quintrel_loopback_bench" "${loop_args[@]}" "${peer_args[@]}" --addresses "$addresses" \
  --csv "$out/loopback.csv" | tee "$out/loopback.log"
# A peer that got no row says why in the table's notes.
if grep -q '^peer nodepccc: skipped' "$out/loopback.log"; then
  grep '^peer nodepccc: skipped' "$out/loopback.log" | head -1 | sed 's/^peer nodepccc: /peer: /' >"$out/peers.txt"
fi

echo "=== instructions per transaction (callgrind)"
# The simulators serve from a process of their own, so that only the client side is counted.
# The count is taken as the difference of two runs, which removes start-up and the first
# connects. Device 0 has a simulator of its own; all 256 serve the count with many devices.
many_devices=256
serve_out=$(mktemp)
"$bin/quintrel_loopback_bench" --serve --devices "$many_devices" --serve-seconds 900 \
  --addresses "$addresses" >"$serve_out" &
serve_pid=$!
trap 'kill "$serve_pid" 2>/dev/null || true; rm -f "$serve_out"' EXIT
for _ in $(seq 200); do
  if [ "$(grep -c '^address' "$serve_out")" -ge "$many_devices" ]; then break; fi
  sleep 0.1
done
if [ "$(grep -c '^address' "$serve_out")" -lt "$many_devices" ]; then
  echo "the simulators did not start" >&2; exit 1
fi
address=$(awk '/^address/ {print $2; exit}' "$serve_out")
all_addresses=$(awk '/^address/ {print $2}' "$serve_out" | paste -sd,)

few=100
many=1100
if [ $quick -eq 1 ]; then many=300; fi
# With many devices each transaction counts once per device.
few_cycles=10
many_cycles=60
if [ $quick -eq 1 ]; then many_cycles=20; fi
count_instructions() {  # client kind transactions [addresses] -> instructions collected
  local client=$1 kind=$2 n=$3 file
  local at=${4:-$address}
  file=$(mktemp)
  local toggles=(--toggle-collect='Set_yyy*' --toggle-collect='Get_yyy*')
  if [ "$client" = floor ]; then
    toggles=(--toggle-collect='quintrel::bench::FloorClient::Transact*' --toggle-collect='*FloorCycle*')
  fi
  # A client that failed, or a profile without a total, would otherwise enter the table as a
  # figure (an empty count reads as 0 in the arithmetic below); the caller's assignment stops
  # the script on the nonzero return instead.
  local summary=""
  if valgrind --tool=callgrind --callgrind-out-file="$file" "${toggles[@]}" \
      "$bin/quintrel_loopback_bench" --count-instructions "$client" --address "$at" \
      --transactions "$n" --kind "$kind" 2>/dev/null; then
    summary=$(awk '/^summary:/ {print $2}' "$file")
  fi
  if [ -z "$summary" ]; then
    echo "callgrind: no instruction count for $n $kind transactions of the $client client" >&2
    rm -f "$file"
    return 1
  fi
  echo "$summary"
  if [ "$client" = driver ] && [ "$kind" = read-integer ]; then
    local profile=""
    if [ "$n" = "$many" ] && [ "$at" = "$address" ]; then profile="$out/callgrind-driver-read-integer.txt"; fi
    if [ "$n" = "$many_cycles" ] && [ "$at" != "$address" ]; then
      profile="$out/callgrind-driver-read-integer-$many_devices-devices.txt"
    fi
    if [ -n "$profile" ]; then
      callgrind_annotate "$file" 2>/dev/null | grep -E '^ *[0-9,]+ ' | grep -v 'PROGRAM TOTALS' |
        head -25 | sed "s|$root/||g" >"$profile"
    fi
  fi
  rm -f "$file"
}
echo "kind,client,devices,instructions_per_transaction" >"$out/instructions.csv"
for kind in read-integer read-timer read-float write-word write-float; do
  for client in floor driver; do
    a=$(count_instructions "$client" "$kind" "$few")
    b=$(count_instructions "$client" "$kind" "$many")
    per=$(( (b - a) / (many - few) ))
    echo "$kind,$client,1,$per" | tee -a "$out/instructions.csv"
  done
done
# Where a per-device cost would show: the same read with every device polled together.
for client in floor driver; do
  a=$(count_instructions "$client" read-integer "$few_cycles" "$all_addresses")
  b=$(count_instructions "$client" read-integer "$many_cycles" "$all_addresses")
  per=$(( (b - a) / ((many_cycles - few_cycles) * many_devices) ))
  echo "read-integer,$client,$many_devices,$per" | tee -a "$out/instructions.csv"
done
kill "$serve_pid" 2>/dev/null || true

echo "=== tables and plot"
report_args=(--dir "$out")
if [ $quick -eq 0 ]; then report_args+=(--doc "$root/docs/PERFORMANCE.md"); fi
# Debian's interpreter, where python3-matplotlib is installed.
/usr/bin/python3 "$root/bench/report.py" "${report_args[@]}"
echo "=== results in $out"
