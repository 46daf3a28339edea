"""clusmin.report.table without a browser: one row per case with its energies, the first and
second differences along N (empty where a neighbour is missing), summary.json as the labels'
source and a note when it lags behind the case files, and the page as one offline file.

data/global_minima_small holds eight case files copied from a run of scripts/global_minima.py
(Xe dim_so N = 3-6, Kr dim N = 3 and 5, Ar dim N = 3-4) and the summary that script writes for
exactly those files."""

import json
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import clusmin
from clusmin.report import table_analysis as analysis
from clusmin.report.table import load_table, main, render_table, write_table
from conftest import DATA_DIR

FIXTURE = DATA_DIR / "global_minima_small"


def _energies():
    cases = [json.loads(p.read_text()) for p in FIXTURE.glob("*_dim*.json")]
    return {(c["gas"], c["model"], c["N"]): c["E0_eV"] for c in cases}


@pytest.fixture
def folder(tmp_path):
    copy = tmp_path / "global-minima"
    shutil.copytree(FIXTURE, copy)
    return copy


@pytest.fixture(scope="module")
def page_rows():
    """The rows of the fixture's page, rendered once (the plots take a while)."""
    return _rows(render_table(load_table(FIXTURE)))


def _rows(text):
    """Per table row: its case and (data-value or None, text) of every cell."""
    rows = {}
    for case, cells in re.findall(r'<tr data-case="([^"]+)"[^>]*>(.*?)</tr>', text, re.S):
        rows[case] = [(float(v) if v else None, t) for v, t in
                      re.findall(r'<td(?: data-value="([^"]*)")?>(.*?)</td>', cells)]
    return rows


def _page_data(text):
    return json.loads(re.search(r'<script id="report-data" type="application/json">(.*?)</script>', text, re.S)[1])


def test_one_row_per_case_file_with_its_energy_in_gas_model_n_order(page_rows):
    energies = _energies()
    table = load_table(FIXTURE)
    assert [(c.gas, c.model, c.n) for c in table.cases] == [
        ("Xe", "dim_so", 3), ("Xe", "dim_so", 4), ("Xe", "dim_so", 5), ("Xe", "dim_so", 6),
        ("Kr", "dim", 3), ("Kr", "dim", 5), ("Ar", "dim", 3), ("Ar", "dim", 4)]
    rows = page_rows
    assert list(rows) == [c.key for c in table.cases]
    assert len(rows) == len(energies) == 8
    for (gas, model, n), e in energies.items():
        gas_cell, model_cell, n_cell, e_cell = rows[f"{gas}{n:02d}_{model}"][:4]
        assert (gas_cell[1], model_cell[1], n_cell[0]) == (gas, model, n)
        assert e_cell == (e, f"{e:.9f}")


E = _energies()


@pytest.mark.parametrize("case, delta, delta2", [
    ("Xe03_dim_so", None, None),                                   # first N: neither difference
    ("Xe04_dim_so", E["Xe", "dim_so", 4] - E["Xe", "dim_so", 3],
     E["Xe", "dim_so", 5] + E["Xe", "dim_so", 3] - 2 * E["Xe", "dim_so", 4]),
    ("Xe05_dim_so", E["Xe", "dim_so", 5] - E["Xe", "dim_so", 4],
     E["Xe", "dim_so", 6] + E["Xe", "dim_so", 4] - 2 * E["Xe", "dim_so", 5]),
    ("Xe06_dim_so", E["Xe", "dim_so", 6] - E["Xe", "dim_so", 5], None),   # last N
    ("Kr05_dim", None, None),                                      # N = 4 missing: a gap, not 5 - 3
    ("Ar04_dim", E["Ar", "dim", 4] - E["Ar", "dim", 3], None),     # two sizes only
])
def test_first_and_second_differences_along_n(page_rows, case, delta, delta2):
    cells = page_rows[case]
    for (value, text), expected in zip(cells[4:6], (delta, delta2)):
        if expected is None:
            assert (value, text) == (None, "")
        else:
            assert value == pytest.approx(expected, abs=1e-15) and text == f"{expected:.6f}"


def test_differences_and_labels_agree_with_the_summary_of_the_search():
    summary = json.loads((FIXTURE / "summary.json").read_text())
    table = load_table(FIXTURE)
    assert table.notes == []
    assert [(c.gas, c.model, c.n, c.energy_ev, c.delta_ev, c.delta2_ev, c.label, c.converged) for c in table.cases] \
        == [(r["gas"], r["model"], r["N"], r["E_eV"], r["dE_eV"], r["d2E_eV"], r["label"], r["converged"])
            for r in summary]


@pytest.mark.parametrize("change, note", [
    ("remove a case", "summary.json lists 8 cases, the folder holds 7 case files"),
    ("remove the summary", "no summary.json"),
    ("cut the summary short", "summary.json could not be read"),   # caught while the search writes it
])
def test_the_table_follows_the_case_files_when_the_summary_lags(folder, change, note):
    text = (folder / "summary.json").read_text()
    summary = json.loads(text)
    if change == "remove a case":
        (folder / "Xe06_dim_so.json").unlink()
    elif change == "remove the summary":
        (folder / "summary.json").unlink()
    else:
        (folder / "summary.json").write_text(text[: len(text) // 2])
    table = load_table(folder)
    assert any(n.startswith(note) for n in table.notes)
    text = render_table(table)
    assert note in text
    rows = _rows(text)
    assert len(rows) == (7 if change == "remove a case" else 8)
    # Labels built from the case files read as the search's.
    assert {c.key: c.label for c in table.cases} == {
        f"{r['gas']}{r['N']:02d}_{r['model']}": r["label"] for r in summary if f"{r['gas']}{r['N']:02d}_{r['model']}" in rows}
    if change == "remove a case":   # Xe05 is now the last N
        assert rows["Xe05_dim_so"][5] == (None, "")


def test_a_case_that_did_not_converge_says_so(folder):
    path = folder / "Kr03_dim.json"
    case = json.loads(path.read_text())
    case["converged"] = False
    path.write_text(json.dumps(case))
    text = render_table(load_table(folder))
    assert _rows(text)["Kr03_dim"][7] == (0.0, "no")
    assert "8 cases, 1 not converged" in text


def test_the_page_is_one_offline_file_with_every_structure(folder, tmp_path, monkeypatch):
    # By default the page goes to the current folder; the data folder keeps only the cases.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    before = sorted(p.name for p in folder.iterdir())
    path = write_table(folder)
    assert path == elsewhere / "table.html"
    assert sorted(p.name for p in folder.iterdir()) == before
    text = path.read_text(encoding="utf-8")
    assert not re.search(r'<(script|link|img)[^>]*\b(src|href)="(?!data:)', text)
    assert "$3Dmol" in text and "clusminReport" in text
    assert text.count("<svg") == 3   # E(N), second differences, core size; no polarized cases for spectra
    assert "No polarized cases yet" in text and "Models: dim = DIM; dim_so = DIM + SO." in text
    data = _page_data(text)["cases"]
    assert sorted(data) == sorted(_rows(text))
    case = json.loads((folder / "Xe05_dim_so.json").read_text())
    np.testing.assert_allclose(data["Xe05_dim_so"]["positions"],
                               np.array(case["positions_bohr"]) * clusmin.BOHR_IN_ANGSTROM, atol=1e-6)
    np.testing.assert_allclose(data["Xe05_dim_so"]["charges"], case["charges"], atol=1e-6)
    # The same folder gives the same bytes.
    assert write_table(folder).read_text(encoding="utf-8") == text


def test_command_line_writes_the_page_and_prints_its_path(folder, tmp_path):
    out = tmp_path / "page.html"
    done = subprocess.run([sys.executable, "-m", "clusmin.report.table", str(folder), "-o", str(out)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    assert done.stdout.strip() == str(out) and len(_rows(out.read_text(encoding="utf-8"))) == 8


@pytest.mark.parametrize("setup, message", [
    ("empty", "no case files"),
    ("missing", "no such folder"),
    ("broken", "Ar03_dim.json: not JSON"),
    ("incomplete", "Ar03_dim.json: a case file needs positions_bohr"),
])
def test_command_line_errors_name_the_cause(folder, tmp_path, capsys, setup, message):
    target = folder
    if setup == "empty":
        target = tmp_path / "empty"
        target.mkdir()
    elif setup == "missing":
        target = tmp_path / "nowhere"
    elif setup == "broken":
        (folder / "Ar03_dim.json").write_text('{"gas": "Ar", ')
    elif setup == "incomplete":
        case = json.loads((folder / "Ar03_dim.json").read_text())
        del case["positions_bohr"]
        (folder / "Ar03_dim.json").write_text(json.dumps(case))
    out = tmp_path / "page.html"
    assert main([str(target), "-o", str(out)]) == 1
    assert message in capsys.readouterr().err and not out.exists()


def _icosahedron(radius):
    g = (1 + 5 ** 0.5) / 2
    v = np.array([(0, a, b * g) for a in (-1, 1) for b in (-1, 1)], dtype=float)
    v = np.vstack([v, v[:, [1, 2, 0]], v[:, [2, 0, 1]]])
    return radius * v / np.linalg.norm(v[0])


_LINE = np.array([[0.0, 0.0, -6.2], [0.0, 0.0, 0.0], [0.0, 0.0, 6.2]])


@pytest.mark.parametrize("positions, charges, core", [
    (_LINE, [0.24, 0.52, 0.24], "linear trimer D∞h, 6.20 + 6.20 bohr"),
    (_LINE + [[0, 0, 0.3], [0, 0, 0], [0, 0, 0]], [0.2, 0.54, 0.26], "linear trimer C∞v, 5.90 + 6.20 bohr"),
    (_LINE[:2], [0.5, 0.5], "dimer D∞h, 6.20 bohr"),
    (_LINE[:2], [0.45, 0.55], "dimer C∞v, 6.20 bohr"),
    ([[0, 0, 0], [6.2, 0, 0], [0, 6.2, 0]], [0.5, 0.25, 0.25], "bent trimer C2v, 6.20 + 6.20 bohr"),
    ([[0, 0, 0], [6.2, 0, 0], [3.1, 6.2 * 3 ** 0.5 / 2, 0]], [1 / 3, 1 / 3, 1 / 3],
     "bent trimer D3h, 6.20 + 6.20 + 6.20 bohr"),
    ([[0, 0, 0], [6.2, 0, 0], [0, 6.6, 0]], [0.5, 0.3, 0.2], "bent trimer Cs, 6.20 + 6.60 bohr"),
])
def test_the_charged_core_its_symmetry_and_bonds(positions, charges, core):
    # A neutral atom far off changes nothing; the order of the atoms neither.
    x = np.vstack([positions, [[20.0, 20.0, 20.0]]])
    q = list(charges) + [0.0]
    assert analysis.core_of(x, q).text() == core
    assert analysis.core_of(x[::-1], q[::-1]).text() == core


def test_an_icosahedron_round_its_charged_centre_is_one_closed_shell():
    x = np.vstack([[[0.0, 0.0, 0.0]], _icosahedron(8.0)])
    q = [0.9] + [0.1 / 12 - 1e-9] * 12
    core = analysis.core_of(x, q)
    shells = analysis.shells_of(x, core)
    assert (core.text(), shells.interior, shells.interior_in_core, shells.around_core) == ("atom", 1, 1, 12)
    # One atom taken off the shell: the centre is no longer wrapped.
    assert analysis.shells_of(x[:-1], core).interior == 0


def test_structure_changes_between_models_ignore_atom_order_and_rotation():
    case = json.loads((FIXTURE / "Xe06_dim_so.json").read_text())
    x = np.array(case["positions_bohr"])
    turn = np.linalg.qr(np.array([[1.0, 2.0, 0.5], [0.3, -1.0, 2.0], [2.0, 0.1, 1.0]]))[0]
    same = dict(case, model="polarized", positions_bohr=(x[::-1] @ turn.T + 3.0).tolist(),
                charges=case["charges"][::-1])
    other_n = dict(case, N=7)
    moved = x.copy()
    moved[0] += [0.0, 0.0, 2.0]
    changed = dict(same, N=7, positions_bohr=moved.tolist(), charges=case["charges"])
    cases = [case, same, other_n, changed]
    assert analysis.compared_sizes(cases, "dim_so", "polarized") == {"Xe": [6, 7]}
    found = analysis.model_changes(cases, "dim_so", "polarized")
    assert [(g, n) for g, n, *_ in found] == [("Xe", 7)] and found[0][2] > analysis.SAME_STRUCTURE


def test_magic_numbers_are_the_large_local_maxima_of_the_second_difference():
    energies = {3: 0.0, 4: -1.0, 5: -2.0, 6: -3.5, 7: -4.0, 8: -4.6, 9: -5.3, 10: -5.9}
    cases = [{"gas": "Ar", "model": "dim", "N": n, "E0_eV": e, "positions_bohr": _LINE.tolist(),
              "charges": [0.25, 0.5, 0.25], "converged": True} for n, e in energies.items()]
    found = analysis.magic_numbers(analysis.analyse(cases))
    # d2E: 4: 0, 5: -0.5, 6: 1.0, 7: -0.1, 8: -0.1, 9: 0.1; a quarter of 1.0 leaves 6 alone.
    assert [a.n for a in found] == [6]


def test_the_spectrum_of_a_case_is_the_one_the_program_filed():
    """A case made of the first minimum of a hopping run with the spectra switch: the spectrum the
    analysis computes from the case's terms matches SPECTRUM_001.TXT to its printed digits."""
    folder = DATA_DIR / "xe6_so_hopping"
    first = clusmin.read_catalog(folder)[0]
    case = {"gas": "Xe", "model": "dim_so", "N": 6, "positions_bohr": first.positions.tolist()}
    computed, filed = analysis.spectrum_of(case), clusmin.read_spectrum(folder / "SPECTRUM_001.TXT")
    np.testing.assert_allclose(computed.energies_ev, filed.energies_ev, rtol=1e-8)
    np.testing.assert_allclose(computed.strengths, filed.strengths, rtol=1e-7, atol=1e-14)
    assert analysis.strongest_line(computed)[1] == pytest.approx(filed.strengths.max(), rel=1e-7)


def test_the_page_plots_the_spectra_of_the_chosen_model_against_n(folder, tmp_path):
    out = tmp_path / "page.html"
    assert main([str(folder), "-o", str(out), "--spectra-model", "dim_so"]) == 0
    text = out.read_text(encoding="utf-8")
    assert text.count("<svg") == 4 and "Photoabsorption of the dim_so minima against N" in text
    spectra = text[text.index('<div id="spectra">'):]
    assert spectra.count("<image") == 1   # one panel: the fixture's dim_so cases are all Xe
    assert 'id="magic"' in text and 'id="changes"' in text


def test_the_readme_section_is_rewritten_between_its_markers(folder):
    cases = [json.loads(p.read_text()) for p in sorted(folder.glob("*_dim*.json"))]
    section = analysis.markdown(cases, spectra_model="dim_so")
    assert "| Xe | dim_so | DIM + SO | 3–6 | 4 of 4 |" in section
    assert "| Kr | dim | DIM | 3, 5 | 2 of 2 |" in section
    assert "| Xe | 3 |" in section   # the strongest line of each dim_so case
    readme = "# Title\n\nhand-written text\n"
    once = analysis.replace_section(readme, section)
    again = analysis.replace_section(once + "\nafter\n", analysis.markdown(cases[:2], spectra_model="dim_so"))
    assert once.startswith(readme.rstrip()) and once.count(analysis.BEGIN) == 1
    assert again.startswith(readme.rstrip()) and again.endswith("\nafter\n") and "(2 cases)" in again
    assert "(8 cases)" not in again
