#!/usr/bin/env bash
# Builds the benchmarks with optimisation and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF -DZV_BENCH=ON
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bench/bench_*; do "$b" "$@"; done
