"""clusmin.ase.DIMCalculator with ASE's own tools: numerical forces, BFGS, Vibrations."""

import numpy as np
import pytest
from ase import Atoms
from ase.optimize import BFGS
from ase.vibrations import Vibrations

import clusmin
from clusmin.ase import DIMCalculator
from conftest import CATALOGS, compact_cluster

EV_PER_ANGSTROM = clusmin.HARTREE_IN_EV / clusmin.BOHR_IN_ANGSTROM


def cluster_atoms(gas, atom_count, seed=5):
    return Atoms(gas + str(atom_count), positions=compact_cluster(atom_count, seed) * clusmin.BOHR_IN_ANGSTROM)


@pytest.mark.parametrize(
    "options",
    [
        dict(gas="Xe"),
        dict(gas="Xe", spin_orbit=True),
        dict(gas="Xe", induced_dipole=True),
        dict(gas="Xe", induced_dipole=True, damping=True),
        dict(gas="Xe", three_body_order=1),
        dict(gas="Xe", three_body_order=2),
        dict(gas="Xe", three_body_order=3),
        dict(gas="Xe", three_body_order=4),
        dict(gas="Xe", three_body_order=5),
        dict(gas="Xe", field=3.0e9),
        dict(gas="Xe", spin_orbit=True, field=3.0e9, state=3),
        dict(gas="Kr"),
        dict(gas="Kr", spin_orbit=True, induced_dipole=True),
        dict(gas="Kr", three_body_order=3),
        dict(gas="Ar"),
        dict(gas="Ar", induced_dipole=True, damping=True),
        dict(gas="Ar", spin_orbit=True, three_body_order=2, state=2),
    ],
    ids=repr,
)
def test_forces_are_numerical_forces_of_the_energy(options):
    atoms = cluster_atoms(options["gas"], 5)
    atoms.calc = DIMCalculator(**options)
    forces = atoms.get_forces()
    numerical = atoms.calc.calculate_numerical_forces(atoms, d=1e-4)
    assert np.abs(forces).max() > 1e-3
    np.testing.assert_allclose(forces, numerical, atol=2e-7)


def test_ase_energy_of_a_catalog_minimum_is_its_e0(catalog_case):
    catalog, settings, gas = catalog_case
    calc = DIMCalculator(clusmin.Model.from_folder(settings, gas))
    for m in clusmin.read_catalog(catalog):
        atoms = m.atoms
        atoms.calc = calc
        assert atoms.get_potential_energy() == pytest.approx(m.energy_ev, abs=2e-11)
        np.testing.assert_allclose(atoms.get_charges(), m.charges, atol=1e-8)
        # A filed minimum: the forces vanish to the minimizer's tolerance.
        assert np.abs(atoms.get_forces()).max() < 1e-3


def sorted_distances(atoms):
    d = atoms.get_all_distances()
    return np.sort(d[np.triu_indices(len(atoms), 1)])


def test_bfgs_relaxes_a_perturbed_xe7_minimum_back_to_it():
    catalog, settings, gas = CATALOGS["xe7_so"]
    lowest = clusmin.read_catalog(catalog)[0]
    start = lowest.atoms.copy()
    start.rattle(stdev=0.08, seed=42)
    start.calc = DIMCalculator(clusmin.Model.from_folder(settings, gas))
    assert start.get_potential_energy() > lowest.energy_ev + 1e-3
    assert BFGS(start, logfile=None).run(fmax=1e-4, steps=500)
    assert start.get_potential_energy() == pytest.approx(lowest.energy_ev, abs=1e-7)
    np.testing.assert_allclose(sorted_distances(start), sorted_distances(lowest.atoms), atol=1e-3)


def test_vibrations_of_a_filed_minimum_have_3n_minus_6_real_frequencies(tmp_path):
    catalog, settings, gas = CATALOGS["xe7_so"]
    lowest = clusmin.read_catalog(catalog)[0]
    atoms = lowest.atoms.copy()
    atoms.calc = DIMCalculator(clusmin.Model.from_folder(settings, gas))
    vib = Vibrations(atoms, name=str(tmp_path / "vib"), delta=0.005, nfree=4)
    vib.run()
    n = len(atoms)
    energies = vib.get_energies()
    ranked = energies[np.argsort(-np.abs(energies))]
    vibrational, rigid = ranked[: 3 * n - 6], ranked[3 * n - 6:]
    assert np.all(vibrational.imag == 0) and np.all(vibrational.real > 0)
    assert np.abs(rigid).max() < 0.1 * np.abs(vibrational).min()
    # Without masses the Hessian is the program's: compare with MIN_001.TXT (hartree/bohr²),
    # whose finite-difference Hessian is good to a few 1e-6.
    hessian = vib.get_vibrations().get_hessian_2d() / (clusmin.HARTREE_IN_EV / clusmin.BOHR_IN_ANGSTROM**2)
    eigenvalues = np.linalg.eigvalsh(hessian)
    largest = np.sort(eigenvalues)[::-1][: 3 * n - 6]
    np.testing.assert_allclose(largest, lowest.hessian_eigenvalues[: 3 * n - 6], rtol=1e-3, atol=5e-6)


def test_calculators_sharing_one_model_serve_separate_images():
    model = clusmin.Model("Kr", spin_orbit=True)
    a, b = cluster_atoms("Kr", 4, seed=1), cluster_atoms("Kr", 4, seed=2)
    a.calc, b.calc = DIMCalculator(model), DIMCalculator(model)
    ea, eb = a.get_potential_energy(), b.get_potential_energy()
    assert ea != eb
    assert a.get_potential_energy() == ea
    assert ea == pytest.approx(model.energy(a.positions / clusmin.BOHR_IN_ANGSTROM) * clusmin.HARTREE_IN_EV,
                               rel=1e-15)


def test_dipole_is_the_hole_moment_about_the_centroid():
    catalog, settings, gas = CATALOGS["xe4_so"]
    calc = DIMCalculator(clusmin.Model.from_folder(settings, gas))
    atoms = clusmin.read_catalog(catalog)[0].atoms   # the hole sits on three of the four atoms
    atoms.calc = calc
    dipole = atoms.get_dipole_moment()
    q, r = atoms.get_charges(), atoms.positions
    np.testing.assert_allclose(dipole, q @ r - r.mean(axis=0), atol=1e-12)
    assert np.linalg.norm(dipole) > 0.1
    # Where the cluster sits does not matter; a rotation turns the moment with it.
    atoms.translate([40.0, -7.0, 3.0])
    np.testing.assert_allclose(atoms.get_dipole_moment(), dipole, atol=1e-9)
    atoms.rotate(90, "z", center="COM")
    np.testing.assert_allclose(atoms.get_dipole_moment(), [-dipole[1], dipole[0], dipole[2]], atol=1e-9)
    # A symmetric dimer ion shares the hole: no moment.
    dimer = Atoms("Xe2", positions=[[0, 0, 0], [3.3, 0, 0]])
    dimer.calc = DIMCalculator("Xe", spin_orbit=True)
    np.testing.assert_allclose(dimer.get_dipole_moment(), 0.0, atol=1e-12)
    assert "dipole" in DIMCalculator.implemented_properties


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: DIMCalculator(), "needs a clusmin.Model or a gas"),
        (lambda: DIMCalculator(clusmin.Model("Xe"), spin_orbit=True), "either a Model"),
        (lambda: DIMCalculator("Kr", three_body_order=5), "three_body_order 5"),
    ],
)
def test_bad_calculator_arguments_raise_value_error(make, message):
    with pytest.raises(ValueError, match=message):
        make()


@pytest.mark.parametrize(
    "atoms, message",
    [
        (Atoms("Xe3Kr", positions=compact_cluster(4) * 0.529), "cannot describe Kr atoms"),
        (Atoms("Xe4", positions=compact_cluster(4) * 0.529, cell=[20, 20, 20], pbc=True), "periodic"),
    ],
)
def test_atoms_the_model_cannot_describe_raise_value_error(atoms, message):
    atoms.calc = DIMCalculator("Xe")
    with pytest.raises(ValueError, match=message):
        atoms.get_potential_energy()
