"""The table check finds an entry that is not the bottom, and one whose energy is wrong."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np

import clusmin

SOURCE = Path(os.environ.get("CLUSMIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
TABLE = SOURCE / "data" / "global-minima"


def check(folder: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SOURCE / "scripts" / "check_table.py"), str(folder), "--threads", "2"],
                          capture_output=True, text=True)


def test_the_table_passes_and_a_tampered_copy_fails(tmp_path):
    for name in ("Ar04_dim", "Ar04_dim_so", "Ar05_dim", "Ar05_dim_so"):
        shutil.copy(TABLE / f"{name}.json", tmp_path)
    passed = check(tmp_path)
    assert passed.returncode == 0, passed.stdout + passed.stderr
    assert "Ar          dim -> dim_so       the same minimum in   2 of   2" in passed.stdout
    assert "4 cases re-evaluated" in passed.stdout

    # Ar4+ with spin-orbit coupling: a stretched geometry, filed with its own (higher) energy,
    # re-evaluates but is undercut by the DIM minimum quenched on its surface.
    path = tmp_path / "Ar04_dim_so.json"
    case = json.loads(path.read_text())
    stretched = 1.05 * np.array(case["positions_bohr"])
    case["positions_bohr"] = stretched.tolist()
    case["E0_hartree"] = clusmin.Model("Ar", spin_orbit=True).energy_and_gradient(stretched)[0]
    path.write_text(json.dumps(case))
    # Ar5+ DIM: an energy its geometry does not give.
    path = tmp_path / "Ar05_dim.json"
    case = json.loads(path.read_text())
    case["E0_hartree"] -= 1e-6
    path.write_text(json.dumps(case))

    failed = check(tmp_path)
    assert failed.returncode == 1
    assert "UNDERCUT Ar4 dim_so: the dim minimum quenches to" in failed.stdout
    assert "ENERGY Ar5 dim:" in failed.stdout
    assert failed.stdout.rstrip().endswith("; 2 faults")
