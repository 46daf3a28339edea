"""An ASE calculator over the DIM surface."""

from __future__ import annotations

import numpy as np
from ase.calculators.calculator import Calculator, all_changes

from ._clusmin import BOHR_IN_ANGSTROM, HARTREE_IN_EV, Model

__all__ = ["DIMCalculator"]


class DIMCalculator(Calculator):
    """The DIM surface of a singly charged Xe, Kr or Ar cluster as an ASE calculator.

    DIMCalculator(model) takes a clusmin.Model; DIMCalculator("Xe", spin_orbit=True, ...)
    builds one from Model's arguments. Several calculators may share one Model (each NEB
    image needs its own calculator): a Model is safe to call from several threads.

    Properties: energy and free_energy (eV), forces (eV/Å), charges (the hole population
    of every atom, fractions of e summing to 1) and dipole (e·Å, the hole's dipole moment
    sum_i q_i (r_i - centroid) with those populations as charges, taken from the atoms'
    centroid as the field is, so that it does not depend on where the cluster sits). All
    come from one solve.

    Positions and energies are converted with the program's own constants, 0.52917706 Å
    per bohr and 27.21 eV per hartree, so the energy of a geometry taken from MINIMA.TXT
    equals the E0 printed there (to the digits printed), and clusmin.read_catalog's atoms
    can be fed back in as they are. Every atom must be of the model's gas; periodic
    boundaries are refused.
    """

    implemented_properties = ["energy", "free_energy", "forces", "charges", "dipole"]
    nolabel = True

    def __init__(self, model=None, **model_options):
        super().__init__()
        if isinstance(model, Model):
            if model_options:
                raise ValueError("give either a Model or Model's arguments, not both")
            self.model = model
        else:
            if model is not None:
                model_options["gas"] = model
            if "gas" not in model_options:
                raise ValueError("DIMCalculator needs a clusmin.Model or a gas")
            self.model = Model(**model_options)

    def calculate(self, atoms=None, properties=("energy",), system_changes=all_changes):
        super().calculate(atoms, properties, system_changes)
        atoms = self.atoms
        if atoms.pbc.any():
            raise ValueError("DIMCalculator describes a free cluster: switch periodic boundaries off")
        others = sorted(set(atoms.get_chemical_symbols()) - {self.model.gas})
        if others:
            raise ValueError(f"this {self.model.gas} model cannot describe {', '.join(others)} atoms")
        energy, gradient, charges = self.model.energy_gradient_charges(atoms.positions / BOHR_IN_ANGSTROM)
        energy_ev = energy * HARTREE_IN_EV
        charges = np.asarray(charges)
        positions = atoms.positions
        self.results = {
            "energy": energy_ev,
            "free_energy": energy_ev,
            "forces": -gradient * (HARTREE_IN_EV / BOHR_IN_ANGSTROM),
            "charges": charges,
            "dipole": charges @ (positions - positions.mean(axis=0)),
        }
