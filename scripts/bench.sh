#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all on loopback: the micro-benchmarks, the
# loopback benchmark (floor, driver, many devices, allocations, simulator capacity) and the
# instruction counts under callgrind. The raw figures go to docs/performance/, and the tables and
# the plot in docs/PERFORMANCE.md are refreshed from them.
#   scripts/bench.sh           the full run, a few minutes; publishes into docs/
#   scripts/bench.sh --quick   a short run that only shows everything works; writes into
#                              build/bench/quick-results and leaves docs/ alone
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; fi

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

echo "=== driver and floor send the same bytes and read the same values"
"$bin/quintrel_loopback_bench" --verify

echo "=== micro-benchmarks"
micro_args=()
if [ $quick -eq 1 ]; then micro_args+=(--benchmark_min_time=0.01); fi
"$bin/quintrel_micro_bench" "${micro_args[@]}" \
  --benchmark_out="$out/micro.json" --benchmark_out_format=json

echo "=== loopback: floor, driver, many devices, allocations, simulator capacity"
loop_args=()
if [ $quick -eq 1 ]; then loop_args+=(--quick); fi
"$bin/quintrel_loopback_bench" "${loop_args[@]}" --csv "$out/loopback.csv"

echo "=== instructions per transaction (callgrind)"
# The simulator serves from a process of its own, so that only the client side is counted. The
# count is taken as the difference of two runs, which removes start-up and the first connect.
serve_out=$(mktemp)
"$bin/quintrel_loopback_bench" --serve --serve-seconds 900 >"$serve_out" &
serve_pid=$!
trap 'kill "$serve_pid" 2>/dev/null || true; rm -f "$serve_out"' EXIT
address=""
for _ in $(seq 100); do
  address=$(awk '/^address/ {print $2}' "$serve_out")
  if [ -n "$address" ]; then break; fi
  sleep 0.1
done
if [ -z "$address" ]; then echo "the simulator did not start" >&2; exit 1; fi

few=100
many=1100
if [ $quick -eq 1 ]; then many=300; fi
count_instructions() {  # client kind transactions -> instructions collected
  local client=$1 kind=$2 n=$3 file
  file=$(mktemp)
  local toggles=(--toggle-collect='Set_yyy*' --toggle-collect='Get_yyy*')
  if [ "$client" = floor ]; then toggles=(--toggle-collect='quintrel::bench::FloorClient::Transact*'); fi
  # A client that failed, or a profile without a total, would otherwise enter the table as a
  # figure (an empty count reads as 0 in the arithmetic below); the caller's assignment stops
  # the script on the nonzero return instead.
  local summary=""
  if valgrind --tool=callgrind --callgrind-out-file="$file" "${toggles[@]}" \
      "$bin/quintrel_loopback_bench" --count-instructions "$client" --address "$address" \
      --transactions "$n" --kind "$kind" 2>/dev/null; then
    summary=$(awk '/^summary:/ {print $2}' "$file")
  fi
  if [ -z "$summary" ]; then
    echo "callgrind: no instruction count for $n $kind transactions of the $client client" >&2
    rm -f "$file"
    return 1
  fi
  echo "$summary"
  if [ "$client" = driver ] && [ "$kind" = read-integer ] && [ "$n" = "$many" ]; then
    callgrind_annotate "$file" 2>/dev/null | grep -E '^ *[0-9,]+ ' | grep -v 'PROGRAM TOTALS' |
      head -25 | sed "s|$root/||g" >"$out/callgrind-driver-read-integer.txt"
  fi
  rm -f "$file"
}
echo "kind,client,instructions_per_transaction" >"$out/instructions.csv"
for kind in read-integer read-timer read-float write-word write-float; do
  for client in floor driver; do
    a=$(count_instructions "$client" "$kind" "$few")
    b=$(count_instructions "$client" "$kind" "$many")
    per=$(( (b - a) / (many - few) ))
    echo "$kind,$client,$per" | tee -a "$out/instructions.csv"
  done
done
kill "$serve_pid" 2>/dev/null || true

echo "=== tables and plot"
report_args=(--dir "$out")
if [ $quick -eq 0 ]; then report_args+=(--doc "$root/docs/PERFORMANCE.md"); fi
# Debian's interpreter, where python3-matplotlib is installed.
/usr/bin/python3 "$root/bench/report.py" "${report_args[@]}"
echo "=== results in $out"
