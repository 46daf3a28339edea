"""Photoabsorption spectra: Model.spectrum's result and the SPECTRUM_XXX.TXT files of a search."""

from __future__ import annotations

import math
import os
from dataclasses import dataclass

import numpy as np

from ._clusmin import HARTREE_IN_EV

# hc, for wavelengths of transition energies (the programs' value).
EV_NANOMETRES = 1239.84198


@dataclass(eq=False)
class Spectrum:
    """Vertical transitions from the selected level to every other pair of levels.

    level            the selected state (1 = lowest)
    energy           its energy (hartree)
    dipole_variance  <mu^2> - <mu>^2 of the selected state ((e bohr)^2); the closure sum of
                     dipole_squared over all transitions
    pairs            (M,) pair p of levels 2p-1, 2p
    energies         (M,) E(pair) - E(selected) (hartree); negative: emission to a lower pair
    dipole_squared   (M,) |<0|mu|n>|^2 summed over the pair ((e bohr)^2)
    strengths        (M,) oscillator strengths f = (2/3) dE |<0|mu|n>|^2
    """

    level: int
    energy: float
    dipole_variance: float
    pairs: np.ndarray
    energies: np.ndarray
    dipole_squared: np.ndarray
    strengths: np.ndarray

    @property
    def energies_ev(self) -> np.ndarray:
        return self.energies * HARTREE_IN_EV

    @property
    def wavelengths_nm(self) -> np.ndarray:
        """hc / |dE| (nm); infinite for a transition of zero energy."""
        with np.errstate(divide="ignore"):
            return EV_NANOMETRES / np.abs(self.energies_ev)

    def broadened(self, grid_ev, fwhm_ev: float = 0.1) -> np.ndarray:
        """The strengths under Gaussians of full width at half maximum fwhm_ev (eV) on grid_ev:
        sum_n f_n exp(-(E - dE_n)^2 / (2 sigma^2)), sigma = FWHM / (2 sqrt(2 ln 2)). Each
        Gaussian peaks at its f, so a line alone reaches its stick's height."""
        sigma = fwhm_ev / (2.0 * math.sqrt(2.0 * math.log(2.0)))
        grid = np.asarray(grid_ev, dtype=float)
        d = (grid[:, None] - self.energies_ev[None, :]) / sigma
        return np.exp(-0.5 * d * d) @ self.strengths


def _number_after(line: str, marker: str, path: str, at: int) -> float:
    try:
        return float(line.split(marker, 1)[1].split()[0].replace("D", "E"))
    except (IndexError, ValueError):
        raise ValueError(f"{path}, line {at + 1}: expected a number after {marker.strip()!r}") from None


def read_spectrum(path) -> Spectrum:
    """The spectrum in a SPECTRUM_XXX.TXT that a search wrote with spectraSwitch T.

    The file prints dE in eV; energies come back in hartree (dE / 27.21, the programs'
    conversion), so they agree with Model.spectrum to the digits printed."""
    path = os.fspath(path)
    with open(path) as f:
        lines = f.read().splitlines()
    level = energy = variance = count = None
    table = None
    for k, line in enumerate(lines):
        if "VERTICAL TRANSITIONS FROM LEVEL" in line:
            level = int(_number_after(line, "FROM LEVEL", path, k))
            energy = _number_after(line, "E0(eV) =", path, k) / HARTREE_IN_EV
        elif line.startswith(" CLOSURE"):
            variance = _number_after(line, "<mu>^2 =", path, k)
        elif line.startswith(" NUMBER OF TRANSITIONS"):
            count = int(_number_after(line, "TRANSITIONS", path, k))
        elif line.split()[:2] == ["p", "dE(eV)"]:
            table = k + 1
            break
    if None in (level, energy, variance, count, table):
        raise ValueError(f"{path}: not a spectrum file (expected the level, closure, count and table lines)")
    rows = []
    for k in range(table, table + count):
        try:
            tokens = lines[k].split()
            rows.append((int(tokens[0]), float(tokens[1]), float(tokens[3]), float(tokens[4])))
        except (IndexError, ValueError):
            raise ValueError(f"{path}, line {k + 1}: expected transition {len(rows) + 1} of {count}") from None
    pairs = np.array([r[0] for r in rows], dtype=int)
    values = np.array([r[1:] for r in rows], dtype=float).reshape(-1, 3)
    return Spectrum(level=level, energy=energy, dipole_variance=variance, pairs=pairs,
                    energies=values[:, 0] / HARTREE_IN_EV, dipole_squared=values[:, 2], strengths=values[:, 1])
