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
