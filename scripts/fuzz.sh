#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs one or all.
#
#   scripts/fuzz.sh [target|all] [seconds]
#
# target: the full name (fuzz_platform_audio_FsbReader) or its last part
# (FsbReader); "all" (the default) runs every target, ZV_FUZZ_JOBS at once
# (default: the number of cores). seconds: how long each target runs
# (default 60). ZV_FUZZ_RUNS, when set, also stops each target after that
# many executions.
#
# Per target, under build/fuzz/fuzz: corpus/<target>/seeds (written by the
# build), corpus/<target>/found (what the fuzzer keeps, reused by the next
# run), logs/<target>.log, and artifacts/<target>/ for the input of a crash,
# leak, timeout or sanitizer report. The exit status is 1 when any target
# found a fault; the reproducer's path is printed. Replay one with
#   build/fuzz/fuzz/bin/<target> <reproducer>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh

which=${1:-all}
seconds=${2:-60}
jobs=${ZV_FUZZ_JOBS:-$(nproc)}
build_jobs=$(( jobs < 6 ? jobs : 6 ))

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZV_FUZZ=ON -DZV_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$build_jobs" --target fuzz_all

out=$root/build/fuzz/fuzz
targets=()
for bin in "$out"/bin/fuzz_*; do
  name=$(basename "$bin")
  if [ "$which" = all ] || [ "$which" = "$name" ] || [ "${name##*_}" = "$which" ]; then
    targets+=("$name")
  fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz target named $which; the targets are:"
  ls "$out/bin"
  exit 2
fi

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The targets that read from disk write their inputs to a temporary folder:
# in memory they run ten times as fast.
if [ -z "${ZV_FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  ZV_FUZZ_TMPDIR=/dev/shm
fi
export TMPDIR=${ZV_FUZZ_TMPDIR:-${TMPDIR:-/tmp}}
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target; the paths are absolute, as some targets change their
# working folder. Prints one summary line.
run_one() {
  local t=$1 corpus=$out/corpus/$1 art=$out/artifacts/$1/ log=$out/logs/$1.log
  mkdir -p "$corpus/found" "$art" "$out/logs"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2560
              -artifact_prefix="$art")
  [ -f "$out/dict/$t.dict" ] && args+=(-dict="$out/dict/$t.dict")
  [ -n "${ZV_FUZZ_RUNS:-}" ] && args+=(-runs="$ZV_FUZZ_RUNS")
  local status=0
  "$out/bin/$t" "${args[@]}" "$corpus/found" "$corpus/seeds" >"$log" 2>&1 || status=$?
  local stats runs cov ft
  stats=$(grep -a -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 || true)
  runs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  cov=$(echo "$stats" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  ft=$(echo "$stats" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || true)
  if [ $status -ne 0 ] || grep -a -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log"; then
    local unit
    unit=$(grep -a -o 'Test unit written to .*' "$log" | sed 's/Test unit written to //' | tail -1 || true)
    echo "FAIL $t (exit $status) runs=${runs:-?} cov=${cov:-?} ft=${ft:-?} reproducer: ${unit:-none} log: $log"
    return 1
  fi
  echo "ok   $t runs=${runs:-?} cov=${cov:-?} ft=${ft:-?}"
}
export -f run_one
export out seconds

echo "Fuzzing ${#targets[@]} target(s) for ${seconds} s each, ${jobs} at a time"
failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || failed=1
if [ $failed -ne 0 ]; then
  echo "A fuzz target found a fault: see the FAIL lines above."
  exit 1
fi
