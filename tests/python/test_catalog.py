"""clusmin.read_catalog and ASE's reading of the xyz result files."""

import ase.io
import numpy as np
import pytest

import clusmin
from conftest import CATALOGS, GOLDEN_DIR


def header_counts(folder):
    count, finds = (int(t) for t in (folder / "MINIMA.TXT").read_text().splitlines()[3].split())
    return count, finds


def test_catalog_entries_are_complete_and_in_energy_order(catalog_case):
    folder, _, gas = catalog_case
    minima = clusmin.read_catalog(folder)
    count, finds = header_counts(folder)
    assert [m.number for m in minima] == list(range(1, count + 1))
    assert sum(m.finds for m in minima) == finds
    energies = [m.energy_ev for m in minima]
    assert energies == sorted(energies)
    for m in minima:
        n = len(m.positions)
        assert m.symbol == gas
        assert m.positions.shape == (n, 3) and m.charges.shape == (n,)
        assert m.energy == m.energy_ev / clusmin.HARTREE_IN_EV
        assert m.charges.sum() == pytest.approx(1.0, abs=1e-5)
        assert m.moments.shape == (3,) and np.all(np.diff(m.moments) >= 0)
        assert m.hessian_eigenvalues.shape == (3 * n,)
        assert np.all(np.diff(np.abs(m.hessian_eigenvalues)) <= 0)
        atoms = m.atoms
        assert atoms.get_chemical_symbols() == [gas] * n
        np.testing.assert_array_equal(atoms.positions, m.positions * clusmin.BOHR_IN_ANGSTROM)


def test_the_first_entry_reads_as_printed():
    m = clusmin.read_catalog(GOLDEN_DIR / "xe4_so" / "expected")[0]
    assert (m.number, m.finds, m.energy_ev) == (1, 1, -1.83058805260)
    np.testing.assert_array_equal(m.moments, [34.6336456095, 85.1859322266, 119.819577659])
    np.testing.assert_array_equal(m.positions[0], [1.0945967269233630, -1.6174894149498049, 0.24166755824583941e-3])
    assert m.charges[0] == 0.53780739
    assert m.hessian_eigenvalues[[0, 11]].tolist() == [0.308322245376087e-1, -0.224643768813162e-7]


def test_a_missing_min_file_leaves_the_hessian_out(tmp_path):
    source = CATALOGS["xe4_so"][0]
    (tmp_path / "MINIMA.TXT").write_text((source / "MINIMA.TXT").read_text())
    (tmp_path / "MIN_002.TXT").write_text((source / "MIN_002.TXT").read_text())
    first, second = clusmin.read_catalog(tmp_path)
    assert first.hessian_eigenvalues is None
    assert second.hessian_eigenvalues is not None


def replace(lines, k, old, new):
    assert old in lines[k]
    return lines[:k] + [lines[k].replace(old, new, 1)] + lines[k + 1:]


@pytest.mark.parametrize(
    "damage, message",
    [
        (lambda lines: ["a title without the cluster"] + lines[1:], "line 1"),
        (lambda lines: lines[:3] + ["  many"] + lines[4:], "line 4: expected the number of minima"),
        (lambda lines: lines[:16], "expected 2 minima, found 1"),
        (lambda lines: lines[:-1], "minimum 2 has 3 atoms, the title says 4"),
        # Values the programs would refuse, named by line (E0 of entry 1, a coordinate of
        # entry 2, a charge, an overflow).
        (lambda lines: replace(lines, 7, "-0.183058805260E+01", "NaN"), r"line 8: expected a finite real, found \"NaN\""),
        (lambda lines: replace(lines, 23, "-0.29368763933622151E+01", "-inf"), "line 24: expected a finite real"),
        (lambda lines: replace(lines, 11, "53.780739", "nan"), "line 12: expected a finite real"),
        (lambda lines: replace(lines, 7, "E+02", "E+999"), "line 8: expected a finite real"),
        (lambda lines: replace(lines, 11, "0.10945967269233630E+01", "1_0"), r"line 12: expected a real, found \"1_0\""),
        # A count that disagrees with the entries, either way.
        (lambda lines: replace(lines, 3, "2", "1"), "line 17: an entry after the 1 minima that line 4 announces"),
        (lambda lines: replace(lines, 3, "2", "0"), "line 6: an entry after the 0 minima"),
        (lambda lines: replace(lines, 3, "2", "3"), "line 4: expected 3 minima, found 2"),
        (lambda lines: replace(lines, 3, "2", "-1"), "line 4: expected the number of minima, found -1"),
        # An entry line the programs do not write is not taken for one.
        (lambda lines: replace(lines, 5, "(FOUND", "(SEEN "), r"line 6: expected an entry line"),
    ],
)
def test_a_damaged_catalog_raises_value_error(tmp_path, damage, message):
    lines = (CATALOGS["xe4_so"][0] / "MINIMA.TXT").read_text().splitlines()
    (tmp_path / "MINIMA.TXT").write_text("\n".join(damage(lines)) + "\n")
    with pytest.raises(ValueError, match=message):
        clusmin.read_catalog(tmp_path)


def test_a_non_finite_hessian_eigenvalue_names_its_file_and_line(tmp_path):
    source = CATALOGS["xe4_so"][0]
    (tmp_path / "MINIMA.TXT").write_text((source / "MINIMA.TXT").read_text())
    lines = (source / "MIN_001.TXT").read_text().splitlines()
    row = next(k for k, line in enumerate(lines) if "EIGENVALUES OF HESSIAN" in line) + 3
    number, value = lines[row].split()[:2]
    lines[row] = lines[row].replace(value, "NaN")
    (tmp_path / "MIN_001.TXT").write_text("\n".join(lines) + "\n")
    with pytest.raises(ValueError, match=rf"MIN_001.TXT, line {row + 1}: expected a finite real"):
        clusmin.read_catalog(tmp_path)


def test_a_find_count_wider_than_its_field_reads_whole(tmp_path):
    lines = (CATALOGS["xe4_so"][0] / "MINIMA.TXT").read_text().splitlines()
    lines = replace(lines, 5, "(FOUND    1 -TIMES)", "(FOUND12345 -TIMES)")
    (tmp_path / "MINIMA.TXT").write_text("\n".join(lines) + "\n")
    assert [m.finds for m in clusmin.read_catalog(tmp_path)] == [12345, 5]


def test_fortran_exponents_read_as_the_programs_read_them(tmp_path):
    lines = (CATALOGS["xe4_so"][0] / "MINIMA.TXT").read_text().splitlines()
    lines = replace(lines, 7, "0.346336456095E+02", "0.346336456095D+02")
    lines = replace(lines, 7, "0.851859322266E+02", "0.851859322266+02")
    (tmp_path / "MINIMA.TXT").write_text("\n".join(lines) + "\n")
    moments = clusmin.read_catalog(tmp_path)[0].moments
    np.testing.assert_array_equal(moments[:2], [34.6336456095, 85.1859322266])


def test_atoms_are_a_fresh_copy_so_a_relaxation_leaves_the_record_alone():
    from ase.optimize import BFGS
    from clusmin.ase import DIMCalculator

    catalog, settings, gas = CATALOGS["xe4_so"]
    m = clusmin.read_catalog(catalog)[1]
    filed = m.positions.copy(), m.charges.copy()
    atoms = m.atoms
    assert m.atoms is not atoms
    atoms.rattle(0.05, seed=3)
    atoms.set_initial_charges([0.25] * len(atoms))
    atoms.calc = DIMCalculator(clusmin.Model.from_folder(settings, gas))
    BFGS(atoms, logfile=None).run(fmax=0.05, steps=5)
    np.testing.assert_array_equal(m.positions, filed[0])
    np.testing.assert_array_equal(m.charges, filed[1])
    np.testing.assert_array_equal(m.atoms.positions, filed[0] * clusmin.BOHR_IN_ANGSTROM)
    np.testing.assert_array_equal(m.atoms.get_initial_charges(), filed[1])


def test_xyz_files_read_with_ase_as_they_are(catalog_case):
    folder, _, gas = catalog_case
    frames = ase.io.read(folder / "MINIMA.XYZ", index=":")
    minima = clusmin.read_catalog(folder)
    assert len(frames) == len(minima)
    for frame, m in zip(frames, minima):
        assert frame.get_chemical_symbols() == [gas] * len(m.positions)
        np.testing.assert_allclose(frame.positions, m.positions * clusmin.BOHR_IN_ANGSTROM, atol=1e-7)
    # A search leaves path.xyz empty; ASE cannot guess the format of an empty file.
    assert ase.io.read(folder / "path.xyz", format="xyz", index=":") == []
