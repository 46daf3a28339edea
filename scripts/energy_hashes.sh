#!/usr/bin/env bash
# Prints the energy-bits hash of every case that differs from its pinned value, for a change
# that is meant to change energies (the test names each case and its new value).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target surface_tests >/dev/null
./build/tests/surface_tests --gtest_filter='EnergyBits.*' | grep -E '^(Xe|Kr|Ar) all terms' || echo "every hash matches"
