"""Model.spectrum and read_spectrum: the dimer ion's one allowed line, the closure sum, the
levels of Model.states, invariance, and the SPECTRUM_XXX.TXT files of a search."""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import clusmin
from conftest import GOLDEN_DIR, compact_cluster


@pytest.mark.parametrize("gas", ["Xe", "Kr", "Ar"])
@pytest.mark.parametrize("spin_orbit", [False, True])
@pytest.mark.parametrize("distance", [5.5, 7.0, 9.0])
def test_dimer_ion_absorbs_only_on_the_sigma_u_line(gas, spin_orbit, distance):
    model = clusmin.Model(gas, spin_orbit=spin_orbit)
    s = model.spectrum(np.array([[0.0, 0.0, -distance / 2], [0.0, 0.0, distance / 2]]))
    # The hole sits half on each atom: |<g|mu_z|u>| = R/2, and that is the whole closure sum.
    half = (distance / 2) ** 2
    assert s.dipole_variance == pytest.approx(half, rel=1e-12)
    assert s.dipole_squared.sum() == pytest.approx(half, rel=1e-10)
    allowed = s.dipole_squared > 1e-8 * half
    if not spin_orbit:
        assert allowed.sum() == 1
        k = np.flatnonzero(allowed)[0]
        assert s.dipole_squared[k] == pytest.approx(half, rel=1e-10)
        assert s.strengths[k] == pytest.approx(2.0 / 3.0 * s.energies[k] * half, rel=1e-10)
    assert s.level == 1 and len(s.pairs) == 5 and 1 not in s.pairs


@pytest.mark.parametrize("gas, spin_orbit, state", [("Xe", True, 1), ("Xe", True, 3), ("Kr", False, 1),
                                                    ("Ar", False, 4), ("Ar", True, 2)])
def test_spectrum_agrees_with_the_levels_and_the_closure_sum(gas, spin_orbit, state):
    model = clusmin.Model(gas, spin_orbit=spin_orbit, state=state)
    x = compact_cluster(5)
    s = model.spectrum(x)
    levels = model.states(x)
    pair_means = 0.5 * (levels[0::2] + levels[1::2])
    own = (state + 1) // 2
    np.testing.assert_array_equal(s.pairs, [p for p in range(1, 3 * len(x) + 1) if p != own])
    assert s.energy == pytest.approx(model.energy(x), abs=1e-12)
    np.testing.assert_allclose(s.energies, pair_means[s.pairs - 1] - levels[state - 1], atol=1e-12)
    assert (s.energies[s.pairs < own] < 0).all() and (s.energies[s.pairs > own] > 0).all()
    np.testing.assert_allclose(s.strengths, 2.0 / 3.0 * s.energies * s.dipole_squared, rtol=1e-10, atol=1e-14)
    # The dipole is diagonal in the atomic basis, so the sum over every other state is the
    # variance; only the selected state's own pair partner is missing from it.
    assert s.dipole_squared.sum() == pytest.approx(s.dipole_variance, rel=1e-9)


def test_spectrum_is_invariant_under_rotation_translation_and_permutation():
    model = clusmin.Model("Xe", spin_orbit=True)
    x = compact_cluster(6, seed=3)
    angle = 0.7
    turn = np.array([[np.cos(angle), -np.sin(angle), 0.0], [np.sin(angle), np.cos(angle), 0.0], [0.0, 0.0, 1.0]])
    moved = (x @ turn.T + [3.0, -1.5, 8.0])[[5, 2, 0, 4, 1, 3]]
    a, b = model.spectrum(x), model.spectrum(moved)
    np.testing.assert_allclose(b.energies, a.energies, atol=1e-11)
    np.testing.assert_allclose(b.strengths, a.strengths, atol=1e-10)
    assert b.dipole_variance == pytest.approx(a.dipole_variance, rel=1e-9)


def test_broadening_puts_each_isolated_line_at_its_strength():
    s = clusmin.Spectrum(level=1, energy=0.0, dipole_variance=0.0, pairs=np.array([2, 3]),
                         energies=np.array([1.0, 3.0]) / clusmin.HARTREE_IN_EV,
                         dipole_squared=np.zeros(2), strengths=np.array([0.4, 0.1]))
    fwhm = 0.2
    values = s.broadened([1.0, 1.0 + fwhm / 2, 3.0, 2.0], fwhm_ev=fwhm)
    np.testing.assert_allclose(values[:3], [0.4, 0.2, 0.1], rtol=1e-12)
    assert values[3] < 1e-30


def test_bad_positions_raise_like_every_other_call():
    model = clusmin.Model("Kr")
    with pytest.raises(ValueError, match=r"shape \(N, 3\)"):
        model.spectrum(np.zeros(6))
    with pytest.raises(RuntimeError):
        model.spectrum(np.zeros((2, 3)))


def test_spectrum_files_of_a_search_match_the_model(tmp_path):
    programs = os.environ.get("CLUSMIN_PROGRAM_DIR")
    if not programs:
        pytest.skip("CLUSMIN_PROGRAM_DIR does not name the folder of the built programs")
    run = tmp_path / "xe4"
    shutil.copytree(GOLDEN_DIR / "xe4_so" / "settings", run)
    (run / "engine.ini").write_text("1\n1.0E-6\n2000\n1.0E-4\nT\n")
    done = subprocess.run([str(Path(programs) / "clusmin_xe"), "--threads", "2"], cwd=run,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    model = clusmin.Model.from_folder(run, "Xe")
    minima = clusmin.read_catalog(run)
    assert minima
    for m in minima:
        filed = clusmin.read_spectrum(run / ("SPECTRUM_%03d.TXT" % m.number))
        fresh = model.spectrum(m.positions)
        assert filed.level == fresh.level
        np.testing.assert_array_equal(filed.pairs, fresh.pairs)
        assert filed.energy == pytest.approx(fresh.energy, rel=1e-10)
        np.testing.assert_allclose(filed.energies, fresh.energies, rtol=1e-7, atol=1e-12)
        np.testing.assert_allclose(filed.strengths, fresh.strengths, rtol=1e-7, atol=1e-12)
        np.testing.assert_allclose(filed.dipole_squared, fresh.dipole_squared, rtol=1e-7, atol=1e-12)
        assert filed.dipole_variance == pytest.approx(fresh.dipole_variance, rel=1e-10)


def test_read_spectrum_names_the_file_and_line_of_a_bad_row(tmp_path):
    path = tmp_path / "SPECTRUM_001.TXT"
    path.write_text(" PHOTOABSORPTION SPECTRUM OF MINIMUM   1 FOR Xe 2+\n"
                    " VERTICAL TRANSITIONS FROM LEVEL   1 AT E0(eV) = -0.125000000000E+01\n"
                    " CLOSURE: SUM OF |<0|mu|n>|^2 = <mu^2> - <mu>^2 = 0.900000000000E+01 (e bohr)^2\n"
                    " NUMBER OF TRANSITIONS     2\n"
                    "     p          dE(eV)      LAMBDA(nm)               f    |<0|mu|n>|^2\n"
                    "     2  1.00000000E+00  1.23984198E+03  0.00000000E+00  0.00000000E+00\n"
                    "     3  oops\n")
    with pytest.raises(ValueError, match=r"SPECTRUM_001.TXT, line 7: expected transition 2 of 2"):
        clusmin.read_spectrum(path)
