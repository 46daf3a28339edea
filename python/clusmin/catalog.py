"""The catalog of a search: MINIMA.TXT and the MIN_XXX.TXT files beside it."""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np

from ._clusmin import BOHR_IN_ANGSTROM, HARTREE_IN_EV

_TITLE = re.compile(r"\bFOR\s*([A-Z][a-z]?)\s*(\d+)\+")
_ENTRY = re.compile(r"^\s*(\d+)\.\s*MINIMUM\s*\(\s*\S+\s+(-?\d+)")


# A real as the programs read one back: Fortran's D exponent, or an exponent sign alone
# ("1.0-5"); no nan, inf or digit separators, which float() would take.
_REAL = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+))(?:[EeDd]([+-]?\d+)|([+-]\d+))?")


def _is_real(token: str) -> bool:
    return _REAL.fullmatch(token) is not None or _nonfinite(token)


def _nonfinite(token: str) -> bool:
    return token.lstrip("+-").lower() in ("nan", "inf", "infinity")


def _real(token: str, name: str, line: int) -> float:
    """token as a finite real; anything else names the file and the line (1-based)."""
    match = _REAL.fullmatch(token)
    value = float("nan")
    if match is not None:
        exponent = match.group(2) or match.group(3) or "0"
        value = float(f"{match.group(1)}e{exponent}")
    elif not _nonfinite(token):
        raise ValueError(f'{name}, line {line}: expected a real, found "{token}"')
    if not np.isfinite(value):
        raise ValueError(f'{name}, line {line}: expected a finite real, found "{token}"')
    return value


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

    @property
    def atoms(self):
        """The minimum as ase.Atoms (ångström, the program's bohr), charges as initial charges.
        A fresh object on every call: relaxing or moving it leaves the record as filed."""
        from ase import Atoms

        return Atoms(
            symbols=[self.symbol] * len(self.positions),
            positions=self.positions * BOHR_IN_ANGSTROM,
            charges=self.charges,
        )


def _read_body(lines: List[str], at: int, name: str):
    """E0, moments, positions and charges of the body whose energy header is lines[at]."""
    tokens = lines[at + 1].split()[:4] if at + 1 < len(lines) else []
    if len(tokens) < 4 or not all(_is_real(t) for t in tokens):
        raise ValueError(f"{name}, line {at + 2}: expected E0 and three moments")
    values = [_real(t, name, at + 2) for t in tokens]
    k = at + 2
    while k < len(lines) and "MINIMAL CONFIGURATION" not in lines[k]:
        k += 1
    k += 2  # the column header
    rows = []
    while k < len(lines):
        tokens = lines[k].split()
        if len(tokens) < 4:  # the blank line after the table
            break
        rows.append([_real(t, name, k + 1) for t in tokens[:4]])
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
            for at in range(k + 2, len(lines)):
                tokens = lines[at].split()
                if len(tokens) < 2:
                    break
                values.append(_real(tokens[1], path, at + 1))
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
    if count < 0:
        raise ValueError(f"{name}, line 4: expected the number of minima, found {count}")
    minima = []
    k = 4
    while len(minima) < count:
        while k < len(lines) and not _ENTRY.match(lines[k]):
            k += 1
        if k == len(lines):
            raise ValueError(f"{name}, line 4: expected {count} minima, found {len(minima)}")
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
    # An entry past the count would be dropped without a word.
    for at in range(k, len(lines)):
        if _ENTRY.match(lines[at]):
            raise ValueError(f"{name}, line {at + 1}: an entry after the {count} minima that line 4 announces")
    return minima
