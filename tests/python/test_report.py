"""clusmin.report without a browser: frequencies against ASE and SI units, the rigid-body
modes, HOPPING.TXT, where spectra come from, and the page as a file."""

import json
import math
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest
from ase.vibrations import Vibrations

import clusmin
from clusmin.ase import DIMCalculator
from clusmin.report import data as report_data
from clusmin.report import load_results, read_hopping, write_report
from conftest import CATALOGS, DATA_DIR


@pytest.mark.parametrize("gas", ["Ar", "Kr", "Xe"])
@pytest.mark.parametrize("k", [1e-4, 2.5e-3])
def test_wavenumbers_follow_from_si_units(gas, k):
    # nu = sqrt(k / m) / (2 pi c) with k in N/m and m in kg, CODATA 2018.
    joule_per_hartree, metre_per_bohr, kg_per_u = 4.3597447222071e-18, 5.29177210903e-11, 1.66053906660e-27
    si = math.sqrt(k * joule_per_hartree / metre_per_bohr**2 / (report_data.ATOMIC_MASS_U[gas] * kg_per_u))
    expected = si / (2 * math.pi * 299792458.0) / 100.0
    got = report_data.wavenumbers([k, -k], gas)
    np.testing.assert_allclose(got, [expected, -expected], rtol=1e-9)


def test_frequencies_of_a_filed_minimum_match_ase_vibrations(tmp_path):
    folder = DATA_DIR / "xe7_so"
    entry = load_results(folder, compute_spectra=False).entries[0]
    atoms = entry.minimum.atoms.copy()
    atoms.set_masses([report_data.ATOMIC_MASS_U["Xe"]] * len(atoms))
    atoms.calc = DIMCalculator(clusmin.Model.from_folder(folder, "Xe"))
    vib = Vibrations(atoms, name=str(tmp_path / "vib"), delta=0.005, nfree=4)
    vib.run()
    frequencies = np.sort(vib.get_frequencies().real)[6:]   # cm^-1; the six rigid-body modes near 0
    np.testing.assert_allclose(entry.wavenumbers, frequencies, rtol=1e-2)


@pytest.mark.parametrize("atom_count, linear, dropped", [(7, False, 6), (3, True, 5), (2, True, 5), (1, True, 3)])
def test_rigid_body_modes_are_those_of_smallest_magnitude(atom_count, linear, dropped):
    rng = np.random.default_rng(atom_count)
    vibrational = rng.uniform(1e-4, 1e-2, 3 * atom_count - dropped)
    rigid = rng.uniform(-1e-9, 1e-9, dropped)
    values = np.concatenate([vibrational, rigid])[::-1]
    np.testing.assert_array_equal(report_data.vibrational_eigenvalues(values, atom_count, linear),
                                  np.sort(vibrational))


@pytest.mark.parametrize("moments, linear", [([0.0, 50.0, 50.0], True), ([1.07e-6, 76.5, 76.5], True),
                                             ([5e-4, 80.0, 80.0], True), ([0.01, 80.0, 80.0], False),
                                             ([12.0, 50.0, 60.0], False)])
def test_a_vanishing_moment_makes_a_minimum_linear(moments, linear):
    assert report_data.is_linear(moments) == linear


def test_hopping_walks_of_a_shipped_run():
    walks = read_hopping(DATA_DIR / "xe6_so_hopping" / "HOPPING.TXT")
    lowest = clusmin.read_catalog(DATA_DIR / "xe6_so_hopping")[0].energy_ev
    assert [w.walker for w in walks] == [1, 2, 3]
    for w in walks:
        assert len(w.lowest_ev) == 26 and w.accepted[0]   # the first quench, then 25 steps
        assert np.all(np.diff(w.lowest_ev) <= 0)
        assert w.lowest_ev[-1] == pytest.approx(np.nanmin(w.energy_ev[w.accepted]), abs=1e-11)
    assert min(w.lowest_ev[-1] for w in walks) == pytest.approx(lowest, abs=1e-8)
    assert read_hopping(DATA_DIR / "xe7_so" / "HOPPING.TXT") is None


@pytest.mark.parametrize("row, message", [
    ("      1      0       1                NONE        F                NONE", None),
    ("      2      3       9 -0.2E+01        T -0.2E+01", None),
    ("      1      0       1 -0.2E+01        X -0.2E+01", "line 5"),
    ("      1      0 -0.2E+01 T -0.2E+01", "line 5"),
])
def test_hopping_rows_with_none_and_bad_rows(tmp_path, row, message):
    path = tmp_path / "HOPPING.TXT"
    path.write_text(" BASIN-HOPPING WALKS FOR Xe 3+ DIM\n WALKERS     2\n WALKER   STEP ...\n\n" + row + "\n")
    if message:
        with pytest.raises(ValueError, match=f"HOPPING.TXT, {message}"):
            read_hopping(path)
        return
    (walk,) = read_hopping(path)
    if "NONE" in row:
        assert math.isnan(walk.energy_ev[0]) and math.isnan(walk.lowest_ev[0]) and not walk.accepted[0]
    else:
        assert walk.walker == 2 and walk.energy_ev[0] == -2.0 and walk.accepted[0]


@pytest.mark.parametrize("name, compute, limit, settings, sources", [
    ("xe6_so_hopping", True, None, None, ["SPECTRUM_%03d.TXT" % k for k in range(1, 5)]),
    ("xe7_so", True, None, None, ["computed"] * 6),
    ("xe7_so", True, 2, None, ["computed"] * 2 + [""] * 4),
    ("xe7_so", False, None, None, [""] * 6),
    ("ar4_all", True, None, None, [""]),
    ("ar4_all", True, None, "settings", ["computed"]),
])
def test_spectra_come_from_the_files_or_the_settings(name, compute, limit, settings, sources):
    catalog, settings_folder, _ = CATALOGS[name] if name in CATALOGS else (DATA_DIR / name, None, None)
    results = load_results(catalog, compute_spectra=compute, spectra_limit=limit,
                           settings=settings_folder if settings else None)
    assert [e.spectrum_source for e in results.entries] == sources
    for e in results.entries:
        if e.spectrum is not None:
            assert e.spectrum.energy * clusmin.HARTREE_IN_EV == pytest.approx(e.minimum.energy_ev, abs=1e-9)


def test_spectra_are_not_computed_without_settings(tmp_path):
    folder = tmp_path / "catalog"
    folder.mkdir()
    for f in (DATA_DIR / "xe7_so").glob("MIN*.TXT"):
        shutil.copy(f, folder)
    results = load_results(folder)
    assert all(e.spectrum is None for e in results.entries)
    assert results.spectrum_note.startswith("No spectra")


def _page_data(text):
    found = re.search(r'<script id="report-data" type="application/json">(.*?)</script>', text, re.S)
    return json.loads(found.group(1))


def test_the_page_is_one_offline_file_with_the_catalog(tmp_path):
    folder = tmp_path / "run"
    shutil.copytree(DATA_DIR / "xe6_so_hopping", folder)
    path = write_report(folder)
    text = path.read_text(encoding="utf-8")
    minima = clusmin.read_catalog(folder)
    assert path == folder / "report.html"
    # Nothing is loaded from elsewhere: no script, style or image by address.
    assert not re.search(r'<(script|link|img)[^>]*\b(src|href)="(?!data:)', text)
    assert text.count('<tr data-number="') == len(minima)
    # A charge bar per row, the levels and the walks; the spectra are drawn by the page from
    # their sticks, so the file does not grow by a plot per minimum.
    body = text.split('<script id="report-data"')[0]
    assert "$3Dmol" in text and body.count("<svg") == len(minima) + 2
    assert "harmonic wavenumbers" in text and "cm⁻¹" in text and "ω (" not in text
    data = _page_data(text)
    assert [m["energy_ev"] for m in data["minima"]] == [m.energy_ev for m in minima]
    np.testing.assert_allclose(data["minima"][0]["positions"], minima[0].positions * clusmin.BOHR_IN_ANGSTROM,
                               atol=1e-6)
    np.testing.assert_allclose(data["minima"][0]["charges"], minima[0].charges, atol=1e-6)
    results = load_results(folder)
    for shown, entry in zip(data["minima"], results.entries):
        np.testing.assert_allclose(np.array(shown["spectrum"]["sticks"]).T,
                                   [entry.spectrum.energies_ev, entry.spectrum.strengths], rtol=1e-4)
    # The same folder gives the same bytes (no dates, fixed SVG ids).
    assert write_report(folder).read_text(encoding="utf-8") == text


@pytest.mark.parametrize("arguments, message", [
    (["--fwhm", "0"], "positive width"),
    (["--fwhm", "nan"], "positive width"),
    ([], "MINIMA.TXT"),
])
def test_command_line_errors_name_the_cause(tmp_path, arguments, message):
    folder = tmp_path / ("run" if arguments else "empty")
    if arguments:
        shutil.copytree(DATA_DIR / "xe7_so", folder)
    else:
        folder.mkdir()
    done = subprocess.run([sys.executable, "-m", "clusmin.report", str(folder), *arguments],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert message in done.stderr and not (folder / "report.html").exists()


def test_broadening_width_reaches_the_page(tmp_path):
    folder = tmp_path / "run"
    shutil.copytree(DATA_DIR / "xe6_so_hopping", folder)
    out = tmp_path / "wide.html"
    done = subprocess.run([sys.executable, "-m", "clusmin.report", str(folder), "--fwhm", "0.25", "-o", str(out)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "FWHM 0.25 eV" in out.read_text(encoding="utf-8")


def _frame_checks(view):
    e = np.array(view)
    np.testing.assert_allclose(e @ e.T, np.eye(3), atol=1e-8)
    assert np.linalg.det(e) == pytest.approx(1.0, abs=1e-8)
    return e


@pytest.mark.parametrize("axis", [[0, 0, 1], [1, 0, 0], [0.3, -0.5, 0.8]])
def test_the_view_shows_a_linear_core_side_on(axis):
    # A linear trimer ion along axis, one atom at the centre of a flattened shell of neutral
    # atoms: the core must lie across the screen, never end-on, seen through the thin side.
    axis = np.array(axis, float) / np.linalg.norm(axis)
    rng = np.random.default_rng(4)
    side = np.cross(axis, [0.6, 0.8, 0.0] if abs(axis[2]) > 0.5 else [0.0, 0.0, 1.0])
    side /= np.linalg.norm(side)
    shell = rng.normal(size=(10, 3))
    shell = 6.0 * shell / np.linalg.norm(shell, axis=1)[:, None]
    shell -= 0.7 * np.outer(shell @ side, side)   # thin along `side`
    positions = np.vstack([[0, 0, 0], 5.0 * axis, -5.0 * axis, shell]) + [3.0, -2.0, 1.0]
    charges = np.array([0.5, 0.25, 0.25] + [0.0] * 10)
    e = _frame_checks(report_data.core_view(positions, charges))
    assert abs(e[0] @ axis) == pytest.approx(1.0, abs=1e-6)
    assert abs(e[2] @ axis) < 1e-6
    assert abs(e[2] @ side) > 0.95   # looking through the thin side of the shell


def test_the_view_faces_a_planar_core_and_has_it_in_front():
    # Charge on a triangle off the centre of the cluster: seen face-on, from its side.
    triangle = np.array([[0, 0, 0], [4.0, 0, 0], [2.0, 3.4, 0]]) + [0, 0, 3.0]
    neutral = np.array([[2.0, 1.1, -1.0], [6.0, 4.0, -2.0], [-2.0, 3.0, -2.5], [2.0, -3.0, -1.5]])
    charges = np.array([0.34, 0.33, 0.33, 0, 0, 0, 0])
    e = _frame_checks(report_data.core_view(np.vstack([triangle, neutral]), charges))
    np.testing.assert_allclose(e[2], [0, 0, 1], atol=1e-2)
    # One atom, or no charge at all, leaves the stored orientation.
    np.testing.assert_array_equal(report_data.core_view([[0, 0, 0]], [1.0]), np.eye(3))
