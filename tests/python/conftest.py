"""Fixtures of the clusmin Python tests.

Run from the build tree, e.g. PYTHONPATH=build/python /usr/bin/python3 -m pytest tests/python
(ctest does this as the test python_tests). data/xe7_so is the result of one search of
examples/xe7_so by clusmin_xe, kept with its settings as fixed input.
"""

import os
from pathlib import Path

import numpy as np
import pytest

SOURCE_DIR = Path(os.environ.get("CLUSMIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
GOLDEN_DIR = SOURCE_DIR / "tests" / "data" / "golden"
DATA_DIR = Path(__file__).resolve().parent / "data"

# Catalog folders (MINIMA.TXT, MIN_XXX.TXT), their settings folders and their gases.
CATALOGS = {
    "xe4_so": (GOLDEN_DIR / "xe4_so" / "expected", GOLDEN_DIR / "xe4_so" / "settings", "Xe"),
    "ar4_all": (GOLDEN_DIR / "ar4_all" / "expected", GOLDEN_DIR / "ar4_all" / "settings", "Ar"),
    "xe7_so": (DATA_DIR / "xe7_so", DATA_DIR / "xe7_so", "Xe"),
}


@pytest.fixture(params=sorted(CATALOGS))
def catalog_case(request):
    """(catalog folder, settings folder, gas) of every stored catalog."""
    return CATALOGS[request.param]


@pytest.fixture
def xe7_folder():
    return DATA_DIR / "xe7_so"


def compact_cluster(atom_count, seed=7, spacing=6.0):
    """A compact, irregular geometry (bohr): a jittered cubic lattice, no atoms too close."""
    rng = np.random.default_rng(seed)
    side = int(np.ceil(atom_count ** (1.0 / 3.0)))
    grid = np.array([(i % side, (i // side) % side, i // (side * side)) for i in range(atom_count)], float)
    return spacing * grid + rng.uniform(-0.6, 0.6, size=(atom_count, 3))
