#!/usr/bin/env bash
# Installs the Debian packages clusmin needs and are missing, and nothing when all are there.
# Usage: scripts/setup.sh programs   what the programs and the example searches need
#        scripts/setup.sh tests      that and everything the test suite and benchmarks need
# As root it runs apt-get itself, otherwise through sudo; without sudo it prints the
# apt-get line to run and exits with status 1.
set -euo pipefail

programs=(cmake g++ make liblapack-dev libblas-dev liblbfgs-dev)
# The optional parts are built and tested when their packages are there: the MPI programs,
# the Python module with its ASE calculator and results page, the page's browser test.
tests=("${programs[@]}" libgtest-dev libgmock-dev libbenchmark-dev
       libopenmpi-dev openmpi-bin
       pybind11-dev python3-dev python3-numpy python3-scipy python3-ase python3-pytest python3-matplotlib
       chromium python3-pil)

case "${1:-}" in
  programs) wanted=("${programs[@]}") ;;
  tests) wanted=("${tests[@]}") ;;
  *) echo "usage: $0 programs|tests" >&2; exit 2 ;;
esac

if ! command -v dpkg >/dev/null 2>&1; then
  echo "clusmin setup: no dpkg here; install the equivalents of these Debian packages: ${wanted[*]}" >&2
  exit 1
fi

# dpkg -s also answers for a package removed with its configuration files left behind.
installed() { dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'; }

missing=()
for pkg in "${wanted[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ "$(id -u)" == 0 ]]; then
  sudo=()
  export DEBIAN_FRONTEND=noninteractive
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "clusmin setup: these Debian packages are missing; as root, run:" >&2
  echo "apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "clusmin setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}"
