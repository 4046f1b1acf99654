#!/usr/bin/env bash
# The long fuzz run: every harness for FUZZ_SECONDS (default 600) on its corpus, folding inputs
# that found new coverage back into fuzz/corpus/<harness>/ so that they can be committed.
# A crash leaves its input in build/fuzz/artifacts/; keep it under fuzz/regressions/<harness>/.
#   scripts/fuzz-long.sh            10 minutes per harness
#   FUZZ_SECONDS=3600 scripts/fuzz-long.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_SECONDS=${FUZZ_SECONDS:-600}
export FUZZ_MERGE=${FUZZ_MERGE:-1}
export FUZZ_REPORT=${FUZZ_REPORT:-${FUZZ_BUILD:-$(pwd)/build/fuzz}/fuzz-long-report.md}
exec ./scripts/fuzz-smoke.sh
