#!/usr/bin/python3
"""Check the table of global minima against the surface itself, independently of the search:
every case's geometry must give its recorded energy, and no case's minimum, quenched on another
model's surface of the same gas and size, may end below that model's entry (it would show the
entry is not the bottom). Prints, per gas and pair of models, how often the quench ends at the
entry itself (the two models share the structure), and every case undercut; the exit status is
1 when an energy disagrees or a case is undercut.

    PYTHONPATH=build/python /usr/bin/python3 scripts/check_table.py [DATA_FOLDER] [--threads T] [--sizes 20-50]
"""

from __future__ import annotations

import argparse
import json
import sys
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import scipy.optimize

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "build" / "python"))
sys.path.insert(0, str(ROOT / "scripts"))

import clusmin  # noqa: E402
from global_minima import AGREEMENT, MODELS, case_files, model_switches  # noqa: E402

# hartree: a recorded energy the geometry must give (the files print 12 digits of eV), and how
# far below an entry a quench must end to undercut it (the entries are polished to 1e-6
# hartree/bohr, the quench below to 1e-7).
ENERGY_TOLERANCE = 1e-9
UNDERCUT = 1e-7


def surface(gas: str, model: str, n: int) -> clusmin.Model:
    return clusmin.Model(gas, atom_count=n, **model_switches(gas, model))


def quench(model: clusmin.Model, start: np.ndarray) -> float:
    def energy_and_gradient(x):
        e, g = model.energy_and_gradient(x.reshape(-1, 3))
        return e, np.asarray(g).ravel()
    result = scipy.optimize.minimize(energy_and_gradient, start.ravel(), jac=True, method="L-BFGS-B",
                                     options={"gtol": 1e-7, "ftol": 1e-16, "maxiter": 20000})
    return float(result.fun)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", default=str(ROOT / "data" / "global-minima"))
    parser.add_argument("--threads", type=int, default=4, help="quenches side by side (default 4)")
    parser.add_argument("--sizes", default="3-50", help="N range of the cases checked (default 3-50)")
    args = parser.parse_args()
    lo, _, hi = args.sizes.partition("-")
    sizes = range(int(lo), int(hi or lo) + 1)
    cases = {}
    for path in case_files(Path(args.folder)):
        case = json.loads(path.read_text())
        if case["N"] in sizes:
            cases[(case["gas"], case["N"], case["model"])] = case
    faults = 0

    worst = 0.0
    for (gas, n, model), case in cases.items():
        e = surface(gas, model, n).energy_and_gradient(np.array(case["positions_bohr"]))[0]
        worst = max(worst, abs(e - case["E0_hartree"]))
        if abs(e - case["E0_hartree"]) > ENERGY_TOLERANCE:
            faults += 1
            print(f"ENERGY {gas}{n} {model}: the geometry gives {e:.12f}, the file says {case['E0_hartree']:.12f} hartree")
    print(f"{len(cases)} cases re-evaluated; largest |E - E0| = {worst:.2e} hartree")

    pairs = [(gas, n, source, target) for (gas, n, source) in cases for target in MODELS
             if target != source and (gas, n, target) in cases]

    def cross(pair):
        gas, n, source, target = pair
        return pair, quench(surface(gas, target, n), np.array(cases[(gas, n, source)]["positions_bohr"]))

    shared, total = Counter(), Counter()
    with ThreadPoolExecutor(max(1, args.threads)) as pool:
        for (gas, n, source, target), e in pool.map(cross, pairs):
            entry = cases[(gas, n, target)]["E0_hartree"]
            total[(gas, source, target)] += 1
            shared[(gas, source, target)] += abs(e - entry) < AGREEMENT
            if e < entry - UNDERCUT:
                faults += 1
                print(f"UNDERCUT {gas}{n} {target}: the {source} minimum quenches to {e:.10f} hartree, "
                      f"{(entry - e) * clusmin.HARTREE_IN_EV * 1000:.3f} meV below the entry")
    for gas, source, target in sorted(total):
        key = (gas, source, target)
        print(f"{gas} {source:>12} -> {target:<12} the same minimum in {shared[key]:3d} of {total[key]:3d}")
    print(f"{len(pairs)} cross-model quenches; {faults} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
