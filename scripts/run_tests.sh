#!/usr/bin/env bash
# Builds the programs and runs the whole test suite (C++, end-to-end, MPI and Python tests
# when their packages are installed), then the fast tests again under the address and
# undefined-behaviour sanitizers. Ends with one summary line.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
logs="$(mktemp -d)"
stage="configure"
trap 'echo "clusmin tests: FAILED in the ${stage} stage (logs in ${logs})"' ERR

skipped() { grep -c '(Skipped)' "$1" || true; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
stage="build"
cmake --build build -j "$jobs"
stage="test"
ctest --test-dir build --output-on-failure -j "$jobs" | tee "$logs/release.txt"
summary="$(grep -E 'tests passed' "$logs/release.txt" | tail -1)"
skips="$(skipped "$logs/release.txt")"

if [[ "${CLUSMIN_SKIP_SANITIZERS:-0}" != 1 ]]; then
  stage="sanitizer build"
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Sanitize -DCLUSMIN_SANITIZE=ON -DCLUSMIN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j "$jobs"
  stage="sanitizer test"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE slow | tee "$logs/sanitize.txt"
  summary="$summary; sanitizers: $(grep -E 'tests passed' "$logs/sanitize.txt" | tail -1)"
  skips=$((skips + $(skipped "$logs/sanitize.txt")))
fi

note=""
if ((skips > 0)) && [[ "$(id -u)" == 0 ]]; then
  note=" ($skips skipped: the *_unreadable cases need a user who cannot read a mode-000 file, and root reads every file)"
fi
echo "clusmin tests: $summary$note"
