"""The catalog of a search: MINIMA.TXT and the MIN_XXX.TXT files beside it."""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from functools import cached_property
from typing import List, Optional

import numpy as np

from ._clusmin import BOHR_IN_ANGSTROM, HARTREE_IN_EV

_TITLE = re.compile(r"\bFOR\s*([A-Z][a-z]?)\s*(\d+)\+")
_ENTRY = re.compile(r"^\s*(\d+)\.\s*MINIMUM\s*\(\s*\S+\s+(-?\d+)")


def _real(token: str) -> float:
    # The programs accept Fortran's D exponent in what they read back; so does this.
    return float(token.replace("D", "E").replace("d", "e"))


@dataclass
class Minimum:
    """One entry of a catalog, in the units of the files.

    number        position in MINIMA.TXT (1 = lowest energy); MIN_<number>.TXT holds it too
    finds         how many probes ended in it
    energy_ev     E0 as printed (eV)
    energy        E0 in hartree, as the programs read it back (energy_ev / 27.21)
    moments       principal moments Jxx, Jyy, Jzz (bohr², unit masses)
    positions     (N, 3) coordinates (bohr)
    charges       (N,) hole populations (fractions of e; the file prints per cent)
    hessian_eigenvalues  (3N,) from MIN_XXX.TXT (hartree/bohr², decreasing magnitude),
                  None when that file is missing
    """

    number: int
    finds: int
    energy_ev: float
    energy: float
    moments: np.ndarray
    positions: np.ndarray
    charges: np.ndarray
    symbol: str
    hessian_eigenvalues: Optional[np.ndarray] = None
    source: str = field(default="", repr=False)

    @cached_property
    def atoms(self):
        """The minimum as ase.Atoms (ångström, the program's bohr), charges as initial charges.
        Built on first use and kept, so a calculator attached to it stays attached."""
        from ase import Atoms

        return Atoms(
            symbols=[self.symbol] * len(self.positions),
            positions=self.positions * BOHR_IN_ANGSTROM,
            charges=self.charges,
        )


def _read_body(lines: List[str], at: int, name: str):
    """E0, moments, positions and charges of the body whose energy header is lines[at]."""
    try:
        values = [_real(t) for t in lines[at + 1].split()[:4]]
    except (IndexError, ValueError):
        raise ValueError(f"{name}, line {at + 2}: expected E0 and three moments") from None
    if len(values) < 4:
        raise ValueError(f"{name}, line {at + 2}: expected E0 and three moments")
    k = at + 2
    while k < len(lines) and "MINIMAL CONFIGURATION" not in lines[k]:
        k += 1
    k += 2  # the column header
    rows = []
    while k < len(lines):
        tokens = lines[k].split()
        if len(tokens) < 4:
            break
        try:
            rows.append([_real(t) for t in tokens[:4]])
        except ValueError:
            break
        k += 1
    if not rows:
        raise ValueError(f"{name}, line {k + 1}: expected the coordinates of the minimum")
    table = np.array(rows)
    return values, table[:, :3].copy(), table[:, 3] / 100.0, k


def _read_hessian(path: str, count: int) -> Optional[np.ndarray]:
    if not os.path.isfile(path):
        return None
    with open(path) as f:
        lines = f.read().splitlines()
    for k, line in enumerate(lines):
        if "EIGENVALUES OF HESSIAN" in line:
            values = []
            for row in lines[k + 2:]:
                tokens = row.split()
                if len(tokens) < 2:
                    break
                values.append(_real(tokens[1]))
            if len(values) != count:
                raise ValueError(f"{path}: expected {count} Hessian eigenvalues, found {len(values)}")
            return np.array(values)
    raise ValueError(f"{path}: no EIGENVALUES OF HESSIAN block")


def read_catalog(folder) -> List[Minimum]:
    """The minima of folder/MINIMA.TXT in file order (increasing energy), each with the
    Hessian eigenvalues of its MIN_XXX.TXT when that file is there.

    MINIMA.XYZ and path.xyz are plain xyz files: read them with ase.io.read(..., index=":").
    """
    folder = os.fspath(folder)
    name = os.path.join(folder, "MINIMA.TXT")
    with open(name) as f:
        lines = f.read().splitlines()
    title = _TITLE.search(lines[0]) if lines else None
    if title is None:
        raise ValueError(f"{name}, line 1: expected a title naming the gas and N")
    symbol, atom_count = title.group(1), int(title.group(2))
    try:
        count = int(lines[3].split()[0])
    except (IndexError, ValueError):
        raise ValueError(f"{name}, line 4: expected the number of minima") from None
    minima = []
    k = 4
    while len(minima) < max(count, 0):
        while k < len(lines) and not _ENTRY.match(lines[k]):
            k += 1
        if k == len(lines):
            raise ValueError(f"{name}: expected {count} minima, found {len(minima)}")
        entry = _ENTRY.match(lines[k])
        number, finds = int(entry.group(1)), int(entry.group(2))
        values, positions, charges, k = _read_body(lines, k + 1, name)
        if len(positions) != atom_count:
            raise ValueError(f"{name}: minimum {number} has {len(positions)} atoms, the title says {atom_count}")
        min_file = os.path.join(folder, "MIN_%03d.TXT" % number)
        minima.append(
            Minimum(
                number=number,
                finds=finds,
                energy_ev=values[0],
                energy=values[0] / HARTREE_IN_EV,
                moments=np.array(values[1:4]),
                positions=positions,
                charges=charges,
                symbol=symbol,
                hessian_eigenvalues=_read_hessian(min_file, 3 * atom_count),
                source=name,
            )
        )
    return minima
