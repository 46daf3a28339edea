"""Langevin dynamics of Xe13+ (DIM with spin-orbit coupling) at 20 K, and where the charge
sits over time.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/langevin_xe13.py [--steps 2000] [--plot charges.png]

The start is a relaxed icosahedron. Every 10 steps the hole population of each atom is
recorded; the script prints how much of the charge the three most charged atoms hold (the
charged core, for Xe13+ mostly a trimer) and, with --plot, draws every atom's charge over
time (atoms holding more than 2 % at some time are named). About two seconds for the default 2000 steps of 10 fs.
"""

import argparse

import numpy as np
from ase import units
from ase.cluster import Icosahedron
from ase.md.langevin import Langevin
from ase.md.velocitydistribution import MaxwellBoltzmannDistribution, Stationary, ZeroRotation
from ase.optimize import BFGS

import clusmin
from clusmin.ase import DIMCalculator


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=int, default=2000, help="MD steps of 10 fs")
    parser.add_argument("--temperature", type=float, default=20.0, help="K")
    parser.add_argument("--seed", type=int, default=13)
    parser.add_argument("--plot", help="write the charges over time to this image (needs matplotlib)")
    args = parser.parse_args()

    atoms = Icosahedron("Xe", noshells=2)
    atoms.calc = DIMCalculator(clusmin.Model("Xe", spin_orbit=True))
    BFGS(atoms, logfile=None).run(fmax=1e-3, steps=500)
    print(f"relaxed icosahedron: {atoms.get_potential_energy():.6f} eV")

    rng = np.random.default_rng(args.seed)
    MaxwellBoltzmannDistribution(atoms, temperature_K=args.temperature, rng=rng)
    Stationary(atoms)
    ZeroRotation(atoms)
    # Friction 0.02 per ASE time unit: the thermostat takes hold within about half a picosecond.
    dynamics = Langevin(atoms, 10 * units.fs, temperature_K=args.temperature, friction=0.02, rng=rng)

    times, charges, temperatures, energies = [], [], [], []

    def record():
        times.append(dynamics.get_time() / (1000 * units.fs))
        charges.append(atoms.get_charges())
        temperatures.append(atoms.get_temperature())
        energies.append(atoms.get_potential_energy())

    dynamics.attach(record, interval=10)
    record()
    dynamics.run(args.steps)

    charges = np.array(charges)
    core = np.sort(charges, axis=1)[:, ::-1][:, :3].sum(axis=1)
    print(" time/ps    T/K   E_pot/eV  top-3 charge  most charged atom")
    for k in range(0, len(times), max(1, len(times) // 10)):
        print(f"{times[k]:8.2f} {temperatures[k]:6.1f} {energies[k]:10.5f} {core[k]:12.4f} {np.argmax(charges[k]):10d}")
    print(f"mean temperature after 1 ps: {np.mean([t for t, s in zip(temperatures, times) if s > 1.0]):.1f} K")
    print(f"final energy: {atoms.get_potential_energy():.6f} eV; charges sum to {charges[-1].sum():.12f}")

    if args.plot:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        figure, axis = plt.subplots(figsize=(8, 4))
        colours = plt.get_cmap("tab20").colors
        for atom in range(charges.shape[1]):
            label = f"atom {atom}" if charges[:, atom].max() > 0.02 else None
            axis.plot(times, charges[:, atom] * 100.0, color=colours[atom % len(colours)], lw=1, label=label)
        axis.legend(loc="upper right", fontsize="small")
        axis.set_xlabel("time (ps)")
        axis.set_ylabel("hole population (%)")
        axis.set_title(f"Xe13+ at {args.temperature:g} K, DIM + SO")
        axis.set_xlim(times[0], times[-1])
        axis.set_ylim(0, 100)
        figure.tight_layout()
        figure.savefig(args.plot, dpi=120)
        print(f"wrote {args.plot}")


if __name__ == "__main__":
    main()
