"""The Python examples run to the end (briefly) and report what they promise."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

EXAMPLES = SOURCE_DIR / "examples" / "python"


@pytest.mark.parametrize(
    "script, arguments, expected",
    [
        ("langevin_xe13.py", ["--steps", "60", "--plot", "charges.png"], ["charges sum to 1.000000000000", "wrote charges.png"]),
        ("neb_two_lowest.py", [], ["barrier from minimum 1"]),
    ],
)
def test_example_runs(tmp_path, script, arguments, expected):
    done = subprocess.run([sys.executable, str(EXAMPLES / script), *arguments], cwd=tmp_path, env=dict(os.environ),
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    for text in expected:
        assert text in done.stdout
    assert "not converged" not in done.stdout


@pytest.mark.parametrize("example", ["global_search", "global_search_large"])
def test_global_search_settings_run_as_a_user_changes_them(tmp_path, example):
    """examples/global_search (and its large-cluster variant) with only what a user changes (N
    and box, the seed) and a short search: every quench is in HOPPING.TXT in its layout, the
    lowest of each walker (or of the population) never rises, and the filed minima have the
    model's energies."""
    import shutil
    from pathlib import Path

    import clusmin

    programs = os.environ.get("CLUSMIN_PROGRAM_DIR")
    if not programs:
        pytest.skip("CLUSMIN_PROGRAM_DIR does not name the folder of the built programs")
    run = tmp_path / example
    shutil.copytree(SOURCE_DIR / "examples" / example, run)

    def set_value(name, line, value):
        lines = (run / name).read_text().splitlines()
        lines[line - 1] = value + lines[line - 1][len(lines[line - 1].split()[0]):]
        (run / name).write_text("\n".join(lines) + "\n")

    set_value("global.ini", 1, "9")
    set_value("global.ini", 2, "14.3")
    set_value("darudiv.ini", 1, "77")
    set_value("hopping.ini", 2, "6")
    walkers = int((run / "darudiv.ini").read_text().splitlines()[1].split()[0])
    done = subprocess.run([str(Path(programs) / "clusmin_xe"), "--threads", "2"], cwd=run, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    population = any(line.split()[:2] == ["method", "population"] for line in (run / "hopping.ini").read_text().splitlines())
    assert (" POPULATION SEARCH COMPLETED" if population else " WALKS COMPLETED AFTER QUENCH") in done.stdout
    rows = [line.split() for line in (run / "HOPPING.TXT").read_text().splitlines()[3:]]
    assert len(rows) == walkers * 7 and all(len(r) == 6 for r in rows)
    assert [int(r[2]) for r in rows] == list(range(1, walkers * 7 + 1))
    for w in range(1, walkers + 1):
        lowest = [float(r[5]) for r in rows if int(r[0]) == w and r[5] != "NONE"]
        assert lowest and lowest == sorted(lowest, reverse=True)
    model = clusmin.Model.from_folder(run, "Xe")
    minima = clusmin.read_catalog(run)
    assert minima and all(len(m.positions) == 9 for m in minima)
    assert model.energy(minima[0].positions) * clusmin.HARTREE_IN_EV == pytest.approx(minima[0].energy_ev, abs=1e-10)
