#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each one for a few seconds on its committed corpus, after replaying every kept
# regression input. Exits nonzero when any harness crashes, leaks or times out.
#   FUZZ_SECONDS   seconds per harness (default 4)
#   FUZZ_BUILD     build directory (default build/fuzz)
#   FUZZ_MERGE=1   fold inputs that found new coverage back into fuzz/corpus/<harness>/
#   FUZZ_REPORT    where the report of runs and corpus sizes goes (default
#                  $FUZZ_BUILD/fuzz-report.md)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-4}
build=${FUZZ_BUILD:-$root/build/fuzz}
merge=${FUZZ_MERGE:-0}

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUINTREL_BUILD_FUZZ=ON -DQUINTREL_SANITIZE=ON -DQUINTREL_BUILD_TESTS=OFF \
  -DQUINTREL_BUILD_BENCH=OFF -DQUINTREL_BUILD_EDITOR="${FUZZ_EDITOR:-ON}" >/dev/null
mapfile -t harnesses < <(grep -v '^$' "$build/fuzz/harnesses.txt")
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
artifacts="$build/artifacts"
mkdir -p "$artifacts"
report=${FUZZ_REPORT:-$build/fuzz-report.md}
{
  echo "| Harness | Seconds | Runs | Starting corpus (files) | Corpus after run (files) | Regression inputs | Result |"
  echo "|---|---|---|---|---|---|---|"
} >"$report"

failed=0
for harness in "${harnesses[@]}"; do
  binary="$build/fuzz/$harness"
  start_corpus="$root/fuzz/corpus/$harness"
  regressions="$root/fuzz/regressions/$harness"
  work=$(mktemp -d)
  mkdir -p "$start_corpus"
  result=pass
  regression_count=0
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    regression_count=$(find "$regressions" -type f | wc -l)
    echo "=== $harness: replaying $regression_count regression inputs"
    if ! "$binary" -runs=1 "$regressions"/* >"$work/regressions.log" 2>&1; then
      tail -40 "$work/regressions.log"
      result="crash on a regression input"
    fi
  fi
  start_count=$(find "$start_corpus" -type f | wc -l)
  echo "=== $harness: ${seconds}s on $start_count starting inputs"
  mkdir -p "$work/corpus"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$harness-" "$work/corpus" "$start_corpus" >"$work/run.log" 2>&1; then
    tail -40 "$work/run.log"
    result="crash (see $artifacts)"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
  after=$(find "$work/corpus" -type f | wc -l)
  if [ "$merge" = 1 ] && [ "$result" = pass ]; then
    "$binary" -merge=1 "$start_corpus" "$work/corpus" >/dev/null 2>&1 || true
  fi
  echo "| \`$harness\` | $seconds | ${runs:-0} | $start_count | $((after + start_count)) | $regression_count | $result |" >>"$report"
  [ "$result" = pass ] || failed=1
  rm -rf "$work"
done

cat "$report"
exit $failed
