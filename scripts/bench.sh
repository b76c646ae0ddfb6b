#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every command through the engine's entry beside its floor,
# the validating parses and serializations that the command must do, done with the XML library alone.
# Prints the table of times and ratios and the peak memory of the largest mapping; Google Benchmark's
# own report goes to <build>/bench-report.txt.
# Usage: scripts/bench.sh [BUILD_DIR] [Google Benchmark options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
if (($#)) && [[ "$1" != --* ]]; then
    build="$1"
    shift
fi

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DNOLKRILM_BUILD_BENCH=ON \
    -DNOLKRILM_BUILD_TESTS=OFF >/dev/null

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
"$build/bin/bench_commands" --benchmark_repetitions=5 --benchmark_min_time=0.2 "$@" \
    2>"$build/bench-report.txt"
