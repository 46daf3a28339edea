#!/usr/bin/env bash
# Builds the reader fuzz targets with clang and libFuzzer into build-fuzz/ and runs each for
# a bounded time, starting from the seeds in fuzz/corpus/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Inputs the fuzzer finds on the way go to build-fuzz/corpus/<target>/ (the seed folders are
# only read); a crash, hang, sanitizer report or oversized allocation leaves its input in
# build-fuzz/artifacts/<target>/ and makes the script exit non-zero.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(fuzz_settings_reader fuzz_catalog_reader fuzz_minimum_reader fuzz_settings_files)
fi

build=build-fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >/dev/null || exit 2
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" || exit 2

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  echo "== $target: ${seconds} s"
  # A reader never needs more than a few MB: a bigger allocation is a finding.
  "$build/$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -max_len=8192 -dict=fuzz/readers.dict -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$build/$target.log" 2>&1
  status=$?
  tail -n 12 "$build/$target.log"
  if [[ $status -ne 0 ]]; then
    grep -E "runtime error|ERROR:|SUMMARY:|ContractBroken" "$build/$target.log" | head -n 5
    echo "== $target: FINDING (exit $status), see $build/$target.log and $artifacts/"
    failed+=("$target")
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings"
