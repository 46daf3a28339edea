"""clusmin.Model against the programs' catalogs and against properties of the surface."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import clusmin
from conftest import CATALOGS, DATA_DIR, GOLDEN_DIR, compact_cluster


def test_energy_and_charges_equal_catalog(catalog_case):
    catalog, settings, gas = catalog_case
    model = clusmin.Model.from_folder(settings, gas)
    minima = clusmin.read_catalog(catalog)
    assert minima
    for m in minima:
        # E0 is printed with 12 significant digits, the charges in per cent with 6 decimals.
        assert model.energy(m.positions) * clusmin.HARTREE_IN_EV == pytest.approx(m.energy_ev, abs=2e-11)
        np.testing.assert_allclose(model.charges(m.positions), m.charges, atol=1e-8)


@pytest.mark.parametrize(
    "case, options",
    [
        ("xe4_so", dict(gas="Xe", spin_orbit=True, atom_count=4)),
        # Its extfield.ini switches the field on with code 2, which does not act.
        ("ar4_all", dict(gas="Ar", spin_orbit=True, induced_dipole=True, damping=True, three_body_order=2, atom_count=5)),
    ],
)
def test_folder_model_is_the_model_of_its_switches(case, options):
    _, settings, gas = CATALOGS[case]
    from_folder = clusmin.Model.from_folder(settings, gas)
    direct = clusmin.Model(**options)
    assert repr(from_folder) == repr(direct)
    v = compact_cluster(options["atom_count"])
    assert from_folder.energy(v) == direct.energy(v)


MODELS = [
    dict(gas="Xe"),
    dict(gas="Xe", spin_orbit=True, induced_dipole=True, damping=True, three_body_order=5),
    dict(gas="Kr", spin_orbit=True, induced_dipole=True, three_body_order=3),
    dict(gas="Ar", induced_dipole=True, damping=True, three_body_order=2, state=3),
]


def rotation(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


@pytest.mark.parametrize("options", MODELS, ids=repr)
def test_energy_invariant_under_translation_rotation_permutation(options):
    model = clusmin.Model(**options)
    v = compact_cluster(6)
    e = model.energy(v)
    moved = [v + [1.5, -2.0, 0.7], v @ rotation([1, 2, 3], 0.9).T, v[[3, 0, 5, 1, 4, 2]]]
    for w in moved:
        assert model.energy(w) == pytest.approx(e, rel=1e-11, abs=1e-13)


def test_field_along_x_breaks_only_rotations_off_the_x_axis():
    model = clusmin.Model("Xe", spin_orbit=True, field=5.0e9)
    free = clusmin.Model("Xe", spin_orbit=True)
    v = compact_cluster(5)
    e = model.energy(v)
    assert e != pytest.approx(free.energy(v), rel=1e-6)
    assert model.energy(v @ rotation([1, 0, 0], 1.1).T) == pytest.approx(e, rel=1e-11)
    assert model.energy(v @ rotation([0, 0, 1], 1.1).T) != pytest.approx(e, rel=1e-6)


@pytest.mark.parametrize("options", MODELS + [dict(gas="Xe", spin_orbit=True, field=2.0e9)], ids=repr)
def test_states_are_paired_levels_whose_entries_are_the_state_energies(options):
    options = dict(options, state=1)
    atoms = 4
    v = compact_cluster(atoms, seed=3)
    levels = clusmin.Model(**options).states(v)
    assert levels.shape == (6 * atoms,)
    assert np.all(np.diff(levels) >= 0)
    # Kramers pairs with spin-orbit coupling, spin pairs without.
    np.testing.assert_allclose(levels[0::2], levels[1::2], rtol=0, atol=1e-12)
    for state in (1, 2, 5, 6 * atoms):
        energy = clusmin.Model(**dict(options, state=state)).energy(v)
        assert energy == pytest.approx(levels[state - 1], abs=1e-12)


@pytest.mark.parametrize("options", MODELS, ids=repr)
def test_charges_are_populations_summing_to_one(options):
    q = clusmin.Model(**options).charges(compact_cluster(7))
    assert q.shape == (7,)
    assert np.all(q >= 0)
    assert q.sum() == pytest.approx(1.0, abs=1e-12)


def test_one_solve_gives_what_the_separate_calls_give():
    model = clusmin.Model("Kr", spin_orbit=True, induced_dipole=True)
    v = compact_cluster(5)
    e, g, q = model.energy_gradient_charges(v)
    e2, g2 = model.energy_and_gradient(v)
    assert e == model.energy(v) == e2
    assert g.shape == (5, 3)
    np.testing.assert_array_equal(g, g2)
    np.testing.assert_array_equal(q, model.charges(v))


def test_gradient_is_that_of_the_energy():
    model = clusmin.Model("Xe", spin_orbit=True, three_body_order=1)
    v = compact_cluster(4, seed=11)
    _, g = model.energy_and_gradient(v)
    h = 1e-5
    numeric = np.zeros_like(v)
    for i in range(4):
        for c in range(3):
            up, down = v.copy(), v.copy()
            up[i, c] += h
            down[i, c] -= h
            numeric[i, c] = (model.energy(up) - model.energy(down)) / (2 * h)
    np.testing.assert_allclose(g, numeric, atol=1e-8)


def test_threads_sharing_a_model_get_the_serial_bits():
    model = clusmin.Model("Xe", spin_orbit=True, induced_dipole=True)
    geometries = [compact_cluster(n, seed=s) for s in range(4) for n in (3, 5, 8)]
    serial = [model.energy_and_gradient(v) for v in geometries]
    with ThreadPoolExecutor(max_workers=4) as pool:
        threaded = list(pool.map(model.energy_and_gradient, geometries * 4))
    for k, (e, g) in enumerate(threaded):
        e0, g0 = serial[k % len(geometries)]
        assert e == e0
        np.testing.assert_array_equal(g, g0)


def test_any_array_like_of_shape_n_by_3_is_accepted():
    model = clusmin.Model("Ar")
    v = compact_cluster(3)
    e = model.energy(v)
    assert model.energy(v.tolist()) == e
    assert model.energy(np.asfortranarray(v)) == e
    assert model.energy(v.astype(np.float32).astype(np.float64)) == model.energy(v.astype(np.float32))


FOUR = compact_cluster(4)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: clusmin.Model("Ne"), "unknown gas"),
        (lambda: clusmin.Model("Kr", three_body_order=4), "three_body_order 4 is not available for Kr"),
        (lambda: clusmin.Model("Ar", three_body_order=4), "three_body_order 4 is not available for Ar"),
        (lambda: clusmin.Model("Xe", three_body_order=6), "three_body_order 6"),
        (lambda: clusmin.Model("Xe", three_body_order=-1), "three_body_order -1"),
        (lambda: clusmin.Model("Kr", induced_dipole=True, damping=True), "Kr has no damping"),
        (lambda: clusmin.Model("Xe", damping=True), "induced_dipole=True"),
        (lambda: clusmin.Model("Xe", field=float("nan")), "field must be a finite strength"),
        (lambda: clusmin.Model("Xe", state=0), "state must be at least 1"),
        (lambda: clusmin.Model("Xe", state=25, atom_count=4), "outside 1..24"),
        (lambda: clusmin.Model("Xe", atom_count=51), "atom_count must be 1..50"),
        (lambda: clusmin.Model("Xe", state=25).energy(FOUR), "state 25 is outside 1..24 for 4 atoms"),
        (lambda: clusmin.Model("Xe").energy(FOUR[:, :2]), r"shape \(N, 3\), found \(4, 2\)"),
        (lambda: clusmin.Model("Xe").energy(FOUR.ravel()), r"found \(12,\)"),
        (lambda: clusmin.Model("Xe").energy(np.zeros((0, 3))), "1..50 atoms"),
        (lambda: clusmin.Model("Xe").energy(np.zeros((51, 3))), "1..50 atoms"),
        (lambda: clusmin.Model("Xe").energy(np.vstack([FOUR[:3], [np.inf, 0, 0]])), "finite"),
        (lambda: clusmin.Model("Xe", atom_count=4).charges(FOUR[:3]), "for 4 atoms, found positions of 3"),
        (lambda: clusmin.Model.from_folder(DATA_DIR / "missing", "Xe"), "does not exist"),
        (lambda: clusmin.Model.from_folder(DATA_DIR, "Xe"), "global.ini"),
        (lambda: clusmin.Model.from_folder(DATA_DIR / "xe7_so", "Ne"), "unknown gas"),
    ],
)
def test_bad_arguments_raise_value_error(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_settings_error_names_the_folder_file_and_line(tmp_path):
    for ini in (GOLDEN_DIR / "xe4_so" / "settings").iterdir():
        (tmp_path / ini.name).write_text(ini.read_text())
    (tmp_path / "hamilton.ini").write_text("F\nT\nF\nF\nF\n")
    (tmp_path / "triatom.ini").write_text("F\n4\n")
    with pytest.raises(ValueError, match=r"triatom.ini, line 2: three-body order 4 is not supported for Kr"):
        clusmin.Model.from_folder(tmp_path, "Kr")
    assert clusmin.Model.from_folder(tmp_path, "Xe").three_body_order == 4


def test_atoms_on_top_of_each_other_raise_instead_of_returning_nan():
    with pytest.raises(RuntimeError, match="eigenvalue solver failed"):
        clusmin.Model("Xe").energy(np.zeros((2, 3)))


def test_copies_and_pickles_keep_every_model_setting(tmp_path):
    # A folder that sets every setting away from its default: a copy that dropped one would
    # fall back to the default and show.
    for ini in (GOLDEN_DIR / "xe4_so" / "settings").iterdir():
        (tmp_path / ini.name).write_text(ini.read_text())
    (tmp_path / "hamilton.ini").write_text("T\nT\nT\nT\nT\n")
    (tmp_path / "triatom.ini").write_text("T\n2\n")
    (tmp_path / "extfield.ini").write_text("2\n1.5e9\n")
    import copy
    import pickle

    model = clusmin.Model.from_folder(tmp_path, "Xe")
    defaults = clusmin.Model("Xe").switches
    assert model.switches.keys() == defaults.keys()
    assert all(model.switches[name] != defaults[name] for name in defaults)
    for other in (pickle.loads(pickle.dumps(model)), copy.copy(model), copy.deepcopy(model)):
        assert other.switches == model.switches
        assert (other.state, other.atom_count, repr(other)) == (model.state, model.atom_count, repr(model))


def test_copies_and_pickles_are_the_same_model():
    import copy
    import pickle

    _, settings, gas = CATALOGS["ar4_all"]
    model = clusmin.Model.from_folder(settings, gas)
    v = compact_cluster(5)
    for other in (pickle.loads(pickle.dumps(model)), copy.deepcopy(model)):
        assert repr(other) == repr(model)
        assert other.energy(v) == model.energy(v)
