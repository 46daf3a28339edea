"""Cost of clusmin.Model.energy_and_gradient from Python at Xe13+, on the geometry of
BM_fastEnergyGradientLattice in bench/fast_surface_bench.cpp; compare the two by hand.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_call_cost.py
    build/clusmin_bench --benchmark_filter=BM_fastEnergyGradientLattice
"""

import math
import timeit

import numpy as np

import clusmin


def lattice_geometry(atom_count):
    v = np.empty((atom_count, 3))
    for i in range(atom_count):
        cell = (i % 3, (i // 3) % 3, i // 9)
        for c in range(3):
            k = c * atom_count + i
            v[i, c] = 6.5 * cell[c] + 0.4 * math.sin(1.7 * k + 0.3)
    return v


def main():
    positions = lattice_geometry(13)
    for spin_orbit in (False, True):
        model = clusmin.Model("Xe", spin_orbit=spin_orbit)
        model.energy_and_gradient(positions)
        calls = 2000 if spin_orbit else 20000
        best = min(timeit.repeat(lambda: model.energy_and_gradient(positions), number=calls, repeat=5)) / calls
        print(f"energy_and_gradient  N=13 SO={int(spin_orbit)}  {best * 1e6:9.2f} us per call")


if __name__ == "__main__":
    main()
