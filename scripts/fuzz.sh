#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz, or HOLDVANE_FUZZ_BUILD) and runs
# each from its corpus for a while, a few at a time, then prints what each reached. New inputs stay
# in build-fuzz/fuzz/NAME/corpus; an input that failed is written as build-fuzz/fuzz/NAME/crash-*
# (or leak-*, timeout-*): once mended, it goes into the target's corpus folder for good, beside the
# seeds, and the normal build replays it from then on.
#
#   scripts/fuzz.sh [SECONDS [JOBS [REGEX]]]    each target SECONDS (20), JOBS at once (3),
#                                               only the targets whose name matches REGEX
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=${2:-3}
filter=${3:-}
build=${HOLDVANE_FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHOLDVANE_FUZZ=ON -DHOLDVANE_FUZZ_SECONDS="$seconds" \
  -DHOLDVANE_TESTS=OFF -DHOLDVANE_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz
status=0
ctest --test-dir "$build" -L fuzz -j "$jobs" --output-on-failure ${filter:+-R "$filter"} || status=$?

# per target: executions, the last coverage line libFuzzer printed, and the outcome
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; runs = "?"; cov = "?"; ft = "?" }
  / cov: [0-9]+ ft: [0-9]+/ { match($0, /cov: [0-9]+/); cov = substr($0, RSTART + 5, RLENGTH - 5)
                              match($0, /ft: [0-9]+/); ft = substr($0, RSTART + 4, RLENGTH - 4) }
  /^stat::number_of_executed_units:/ { runs = $2 }
  /^Test (Passed|Failed)/ { printf "%-40s %12s runs  cov %6s  ft %7s  %s\n", name, runs, cov, ft, $2 }
' "$build/Testing/Temporary/LastTest.log"
exit $status
