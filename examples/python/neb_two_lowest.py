"""A nudged elastic band between the two lowest minima of a catalog.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/neb_two_lowest.py [FOLDER] [--gas Xe]

FOLDER is where a search ran: it holds the settings files and MINIMA.TXT (default: the
Xe7+ catalog kept with the tests). The model is read from the folder's settings, as the
program did. The catalog stores every minimum in its own standard orientation with its
own atom numbering, so the second minimum is first matched to the first one (axis flips,
atom assignment, best rotation); the band is then interpolated (IDPP) and relaxed with a
climbing image. Prints the energy profile and the barrier; a few seconds.
"""

import argparse
import itertools
from pathlib import Path

import numpy as np
from ase.build import minimize_rotation_and_translation
from ase.optimize import FIRE
from scipy.optimize import linear_sum_assignment

try:
    from ase.mep import NEB
except ImportError:  # ASE before 3.23
    from ase.neb import NEB

import clusmin
from clusmin.ase import DIMCalculator

DEFAULT_FOLDER = Path(__file__).resolve().parents[2] / "tests" / "python" / "data" / "xe7_so"


def matched(reference, other):
    """other renumbered and moved onto reference: the proper axis flip and atom assignment
    with the smallest RMSD after the best rotation."""
    best, best_rmsd = None, np.inf
    for signs in itertools.product((1, -1), repeat=3):
        if np.prod(signs) < 0:
            continue
        trial = other.copy()
        trial.positions = (other.positions - other.get_center_of_mass()) * signs + reference.get_center_of_mass()
        distances = np.linalg.norm(reference.positions[:, None, :] - trial.positions[None, :, :], axis=2)
        _, order = linear_sum_assignment(distances)
        trial = trial[order]
        minimize_rotation_and_translation(reference, trial)
        rmsd = np.sqrt(np.mean(np.sum((trial.positions - reference.positions) ** 2, axis=1)))
        if rmsd < best_rmsd:
            best, best_rmsd = trial, rmsd
    return best, best_rmsd


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=DEFAULT_FOLDER, type=Path)
    parser.add_argument("--gas", help="Xe, Kr or Ar (default: the catalog's)")
    parser.add_argument("--images", type=int, default=7, help="intermediate images")
    parser.add_argument("--fmax", type=float, default=0.02, help="eV/Å")
    args = parser.parse_args()

    minima = clusmin.read_catalog(args.folder)
    if len(minima) < 2:
        raise SystemExit(f"{args.folder}: the catalog has fewer than two minima")
    first, second = minima[0], minima[1]
    model = clusmin.Model.from_folder(args.folder, args.gas or first.symbol)
    print(f"{model}\nminimum 1: {first.energy_ev:.6f} eV, minimum 2: {second.energy_ev:.6f} eV")

    start = first.atoms.copy()
    end, rmsd = matched(start, second.atoms.copy())
    print(f"minimum 2 matched onto minimum 1: RMSD {rmsd:.3f} Å")

    images = [start] + [start.copy() for _ in range(args.images)] + [end]
    for image in images:
        # One calculator per image; they share the model and its workspaces.
        image.calc = DIMCalculator(model)
    band = NEB(images, climb=True, k=0.1)
    band.interpolate(method="idpp")
    converged = FIRE(band, logfile=None).run(fmax=args.fmax, steps=1000)

    energies = np.array([image.get_potential_energy() for image in images])
    print(" image    E/eV     E-E1/eV")
    for k, e in enumerate(energies):
        print(f"{k:5d} {e:10.5f} {e - energies[0]:10.5f}")
    top = int(np.argmax(energies))
    print(f"barrier from minimum 1: {energies[top] - energies[0]:.5f} eV at image {top}; "
          f"from minimum 2: {energies[top] - energies[-1]:.5f} eV" + ("" if converged else " (not converged)"))


if __name__ == "__main__":
    main()
