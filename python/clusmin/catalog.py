"""The catalog of a search: MINIMA.TXT and the MIN_XXX.TXT files beside it."""

from __future__ import annotations

import errno
import os
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np

from ._clusmin import BOHR_IN_ANGSTROM, read_catalog_file, read_hessian_eigenvalues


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


def _catalog_file(folder) -> dict:
    """MINIMA.TXT of folder through the programs' reader (see _clusmin.read_catalog_file)."""
    name = os.path.join(os.fspath(folder), "MINIMA.TXT")
    if not os.path.isfile(name):
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), name)
    return read_catalog_file(name, name)


def read_catalog(folder) -> List[Minimum]:
    """The minima of folder/MINIMA.TXT in file order (increasing energy), each with the
    Hessian eigenvalues of its MIN_XXX.TXT when that file is there. The files are read as
    the programs read them: a value that is not a finite real, an entry count that disagrees
    with the entries or an entry of another N raises ValueError naming the file and line.

    MINIMA.XYZ and path.xyz are plain xyz files: read them with ase.io.read(..., index=":").
    """
    folder = os.fspath(folder)
    catalog = _catalog_file(folder)
    name = os.path.join(folder, "MINIMA.TXT")
    minima = []
    for entry in catalog["entries"]:
        min_file = os.path.join(folder, "MIN_%03d.TXT" % entry["number"])
        hessian = None
        if os.path.isfile(min_file):
            hessian = read_hessian_eigenvalues(min_file, min_file, catalog["atom_count"])
        minima.append(Minimum(symbol=catalog["symbol"], hessian_eigenvalues=hessian, source=name, **entry))
    return minima
