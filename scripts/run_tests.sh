#!/usr/bin/env bash
# Builds the programs and runs the whole test suite (C++, end-to-end, MPI and Python tests
# when their packages are installed), then the fast tests again under the address and
# undefined-behaviour sanitizers. Ends with one summary line that also names the optional
# parts (MPI programs, Python module, browser tests) tested and those not, with the reason.
# CLUSMIN_JOBS sets the number of build and test jobs (default: nproc);
# CLUSMIN_SKIP_SANITIZERS=1 leaves out the sanitizer pass.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CLUSMIN_JOBS:-$(nproc)}"
logs="$(mktemp -d)"
stage="configure"
trap 'echo "clusmin tests: FAILED in the ${stage} stage (logs in ${logs})"' ERR

fail() {
  echo "clusmin tests: FAILED: $*"
  exit 1
}
skipped() { grep -c '(Skipped)' "$1" || true; }
registered() { ctest --test-dir build -N "$@" | sed -n 's/^Total Tests: //p'; }

# Each optional part is switched on exactly when its Debian packages are installed, so a
# part whose packages are there but that does not build stops the run, and a build folder
# configured before the packages came does not keep the part off. Without dpkg, CMake looks.
have_dpkg=0
command -v dpkg >/dev/null 2>&1 && have_dpkg=1
missing() {
  local gone=() pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed' || gone+=("$pkg")
  done
  echo "${gone[*]}"
}
mpi_packages=(libopenmpi-dev openmpi-bin)
python_packages=(pybind11-dev python3-dev python3-numpy)
pytest_packages=(python3-pytest python3-ase)
browser_packages=(chromium python3-pil)
options=(-DCLUSMIN_BUILD_TESTS=ON)
if ((have_dpkg)); then
  mpi_missing="$(missing "${mpi_packages[@]}")"
  python_missing="$(missing "${python_packages[@]}")"
  pytest_missing="$(missing "${pytest_packages[@]}")"
  browser_missing="$(missing "${browser_packages[@]}")"
  bench_missing="$(missing libbenchmark-dev)"
  onoff() { [[ -z "$1" ]] && echo ON || echo OFF; }
  options+=(-DCLUSMIN_BUILD_MPI="$(onoff "$mpi_missing")" -DCLUSMIN_BUILD_PYTHON="$(onoff "$python_missing")"
            -DCLUSMIN_BUILD_BENCH="$(onoff "$bench_missing")")
fi

configure() {
  local folder="$1"
  shift
  if ! cmake -S . -B "$folder" "$@" >"$logs/configure-$folder.txt" 2>&1; then
    grep -A6 -E 'CMake Error' "$logs/configure-$folder.txt" >&2 || tail -20 "$logs/configure-$folder.txt" >&2
    false
  fi
}

configure build -DCMAKE_BUILD_TYPE=Release "${options[@]}"
stage="build"
cmake --build build -j "$jobs"
stage="test"
# Every pytest run under CTest leaves its report here; stale ones would be counted.
rm -rf build/pytest
ctest --test-dir build --output-on-failure -j "$jobs" | tee "$logs/release.txt"
summary="$(grep -E 'tests passed' "$logs/release.txt" | tail -1)"
skips="$(skipped "$logs/release.txt")"

stage="check of the optional parts"
tested=()
untested=()

# A pytest report: cases, skipped cases, browser cases, skipped browser cases, first browser skip reason.
pytest_counts() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET
cases = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
def skipped(case):
    return case.find("skipped") is not None
browser = [c for c in cases if "test_report_browser" in c.get("classname", "")]
reason = next((c.find("skipped").get("message", "") for c in browser if skipped(c)), "")
print(len(cases), sum(map(skipped, cases)), len(browser), sum(map(skipped, browser)), reason.replace("\n", " "))
EOF
}

if [[ -x build/clusmin_xe_mpi ]]; then
  count="$(registered -L mpi)"
  ((count > 0)) || fail "the MPI programs were built but no MPI test is registered"
  tested+=("MPI programs ($count tests)")
elif ((have_dpkg)) && [[ -n "$mpi_missing" ]]; then
  untested+=("MPI programs (not installed: $mpi_missing)")
else
  fail "the MPI packages are installed but the MPI programs were not built (see $logs/configure-build.txt)"
fi

modules=(build/python/clusmin/_clusmin*.so)
browser_note="browser tests (no Python module)"
if [[ -e "${modules[0]}" ]]; then
  if [[ "$(registered -R '^python_tests$')" == 1 ]]; then
    report=build/pytest/python_tests.xml
    [[ -f "$report" ]] || fail "the Python tests left no report ($report)"
    read -r cases skipped_cases browser browser_skipped reason < <(pytest_counts "$report")
    ((cases > skipped_cases)) || fail "the Python tests ran no test ($cases collected, $skipped_cases skipped)"
    tested+=("Python module ($((cases - skipped_cases)) pytest cases)")
    if ((browser > browser_skipped)); then
      ((browser_skipped == 0)) || fail "browser tests skipped: $reason"
      tested+=("browser tests ($browser cases)")
      browser_note=""
    elif ((have_dpkg)) && [[ -n "$browser_missing" ]]; then
      browser_note="browser tests (not installed: $browser_missing)"
    else
      fail "the browser tests were skipped${reason:+: $reason}"
    fi
  elif ((have_dpkg)) && [[ -n "$pytest_missing" ]]; then
    untested+=("Python module (built; its tests need $pytest_missing)")
    browser_note="browser tests (not installed: $pytest_missing)"
  else
    fail "the Python module was built but its pytest suite is not registered (pytest or ase not found by /usr/bin/python3)"
  fi
elif ((have_dpkg)) && [[ -n "$python_missing" ]]; then
  untested+=("Python module (not installed: $python_missing)")
else
  fail "the Python packages are installed but the module was not built (see $logs/configure-build.txt)"
fi
[[ -z "$browser_note" ]] || untested+=("$browser_note")

# No pytest run may pass without running a test.
for report in build/pytest/*.xml; do
  [[ -e "$report" ]] || continue
  read -r cases skipped_cases _ < <(pytest_counts "$report")
  ((cases > skipped_cases)) || fail "$(basename "$report" .xml) ran no test ($cases collected, $skipped_cases skipped)"
done

if [[ "${CLUSMIN_SKIP_SANITIZERS:-0}" != 1 ]]; then
  stage="sanitizer configure"
  sanitize_options=()
  ((have_dpkg)) && sanitize_options=(-DCLUSMIN_BUILD_MPI="$(onoff "$mpi_missing")")
  configure build-sanitize -DCMAKE_BUILD_TYPE=Sanitize -DCLUSMIN_SANITIZE=ON -DCLUSMIN_BUILD_TESTS=ON \
    -DCLUSMIN_BUILD_BENCH=OFF -DCLUSMIN_BUILD_PYTHON=OFF "${sanitize_options[@]}"
  stage="sanitizer build"
  cmake --build build-sanitize -j "$jobs"
  stage="sanitizer test"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE slow | tee "$logs/sanitize.txt"
  summary="$summary; sanitizers: $(grep -E 'tests passed' "$logs/sanitize.txt" | tail -1)"
  skips=$((skips + $(skipped "$logs/sanitize.txt")))
else
  summary="$summary; sanitizers: not run (CLUSMIN_SKIP_SANITIZERS=1)"
fi

note=""
if ((skips > 0)) && [[ "$(id -u)" == 0 ]]; then
  note=" ($skips skipped: the *_unreadable cases need a user who cannot read a mode-000 file, and root reads every file)"
fi
join() {
  local IFS=";"
  local text="$*"
  echo "${text//;/, }"
}
((${#tested[@]})) || tested=("no optional part")
((${#untested[@]})) || untested=("none")
echo "clusmin tests: $summary$note; tested: $(join "${tested[@]}"); not tested: $(join "${untested[@]}")"
