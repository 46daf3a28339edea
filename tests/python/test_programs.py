"""The module against fresh catalogs of the programs: every filed minimum of a seeded example
search has the model's energy and charges. Needs the built programs (CLUSMIN_PROGRAM_DIR,
which ctest sets)."""

import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

import clusmin
from conftest import SOURCE_DIR


@pytest.mark.parametrize("example, program, gas", [("kr5", "clusmin_kr", "Kr"), ("ar4", "clusmin_ar", "Ar")])
def test_every_minimum_of_a_search_has_the_model_energy(tmp_path, example, program, gas):
    programs = os.environ.get("CLUSMIN_PROGRAM_DIR")
    if not programs:
        pytest.skip("CLUSMIN_PROGRAM_DIR does not name the folder of the built programs")
    run = tmp_path / example
    shutil.copytree(SOURCE_DIR / "examples" / example, run)
    done = subprocess.run([str(Path(programs) / program), "--threads", "2"], cwd=run, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    model = clusmin.Model.from_folder(run, gas)
    minima = clusmin.read_catalog(run)
    assert minima
    for m in minima:
        assert model.energy(m.positions) * clusmin.HARTREE_IN_EV == pytest.approx(m.energy_ev, abs=2e-11)
        np.testing.assert_allclose(model.charges(m.positions), m.charges, atol=1e-8)
