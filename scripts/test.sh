#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every
# test, then runs every fuzz target briefly (scripts/fuzz.sh, about 10 s each,
# in parallel): a crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_TESTS=ON
cmake --build build/asan -j "$jobs"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir build/asan --output-on-failure -j "$jobs" "$@"
bash scripts/fuzz.sh all "${ZV_FUZZ_SECONDS:-10}"
