"""What the results page shows, read from a results folder: the catalog, harmonic frequencies,
spectra and the walks of a basin-hopping run."""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, field
from typing import Dict, List, Optional

import numpy as np

from ..catalog import Minimum, _catalog_file, read_catalog
from ..transitions import Spectrum, read_spectrum

# Isotope-averaged atomic masses (u), for harmonic frequencies of the natural gases.
ATOMIC_MASS_U = {"Ar": 39.948, "Kr": 83.798, "Xe": 131.293}
ELECTRON_MASSES_PER_U = 1822.888486209   # CODATA 2018
HARTREE_IN_WAVENUMBERS = 219474.6313632  # cm^-1, CODATA 2018


@dataclass
class Title:
    gas: str
    atom_count: int
    model: str   # the rest of the title: the terms of the Hamiltonian


def read_title(folder) -> Title:
    """Gas, N and model text from the first line of folder/MINIMA.TXT."""
    catalog = _catalog_file(folder)
    return Title(catalog["symbol"], catalog["atom_count"], catalog["model"])


def is_linear(moments) -> bool:
    """A linear geometry has a vanishing principal moment (about its axis). A filed minimum is
    converged only so far (about 1e-6 bohr^2 off the axis for Xe3+), hence the tolerance."""
    moments = np.asarray(moments, dtype=float)
    return bool(moments.max() > 0.0 and moments.min() <= 1e-5 * moments.max())


def core_view(positions, charges) -> List[List[float]]:
    """Rows e1, e2, e3 of the rotation that shows a cluster side-on to its charged core: e1
    along the core's long axis (screen x), e3 toward the viewer, perpendicular to it. The
    core's spread is that of the positions weighted by charge; a little of the whole
    cluster's spread decides between directions the core alone leaves equal (any direction
    round a linear core), so the viewer looks through the cluster where it is thinnest, and
    e3 points from the centroid toward the core."""
    r = np.asarray(positions, dtype=float)
    q = np.clip(np.asarray(charges, dtype=float), 0.0, None)
    if len(r) < 2 or q.sum() <= 0.0:
        return np.eye(3).tolist()
    centre = q @ r / q.sum()
    core = (r - centre).T @ ((r - centre) * q[:, None]) / q.sum()
    whole = np.cov(r.T, bias=True)
    e1 = np.linalg.eigh(core)[1][:, 2]   # eigenvalues ascending
    # Across e1 only: e1 itself is lifted to the top of the spectrum, so e3 is exactly
    # perpendicular to the core's axis.
    across = np.eye(3) - np.outer(e1, e1)
    spread = across @ (core + 0.01 * whole) @ across + (np.trace(core) + np.trace(whole) + 1.0) * np.outer(e1, e1)
    e3 = np.linalg.eigh(spread)[1][:, 0]
    if (centre - r.mean(axis=0)) @ e3 < 0.0:
        e3 = -e3
    e2 = np.cross(e3, e1)
    return [[round(float(x), 9) for x in e] for e in (e1, e2, e3)]


def vibrational_eigenvalues(hessian_eigenvalues, atom_count: int, linear: bool) -> np.ndarray:
    """The Hessian eigenvalues without the rigid-body modes, ascending. The rigid-body modes
    are the 6 (5 for a linear geometry, 3 for one atom) of smallest magnitude: the search
    projects them out, or with a field leaves them near zero."""
    values = np.asarray(hessian_eigenvalues, dtype=float)
    rigid = 3 if atom_count == 1 else (5 if linear else 6)
    keep = np.argsort(np.abs(values), kind="stable")[rigid:]
    return np.sort(values[keep])


def wavenumbers(eigenvalues, gas: str) -> np.ndarray:
    """Harmonic wavenumbers (cm^-1) of Hessian eigenvalues k (hartree/bohr^2, unit masses):
    omega = sqrt(k / m) in atomic units with m the gas's mass in electron masses. A negative
    k gives a negative number (an imaginary frequency)."""
    m = ATOMIC_MASS_U[gas] * ELECTRON_MASSES_PER_U
    k = np.asarray(eigenvalues, dtype=float)
    return np.sign(k) * np.sqrt(np.abs(k) / m) * HARTREE_IN_WAVENUMBERS


@dataclass
class Entry:
    """One row of the page: a minimum and what is derived from it."""

    minimum: Minimum
    delta_mev: float
    linear: bool
    vibrations: Optional[np.ndarray]     # hartree/bohr^2, ascending; None without MIN_XXX.TXT
    wavenumbers: Optional[np.ndarray]    # cm^-1, None without the Hessian or an unknown gas
    spectrum: Optional[Spectrum] = None
    spectrum_source: str = ""            # the file, "computed", or "" when there is none


@dataclass
class Walk:
    """The quenches of one basin-hopping walker in filing order."""

    walker: int
    energy_ev: np.ndarray    # NaN: the quench ended without a minimum
    accepted: np.ndarray
    lowest_ev: np.ndarray    # NaN: no minimum yet


def read_hopping(path) -> Optional[List[Walk]]:
    """The walks of HOPPING.TXT (three header lines, then per filed quench `walker step quench
    E(eV) accepted lowest(eV)` with NONE for a missing energy); None when the file is missing."""
    path = os.fspath(path)
    if not os.path.isfile(path):
        return None
    rows: Dict[int, list] = {}
    with open(path) as f:
        lines = f.read().splitlines()
    for k, line in enumerate(lines[3:], start=4):
        tokens = line.split()
        if not tokens:
            continue
        try:
            if len(tokens) != 6 or tokens[4] not in ("T", "F"):
                raise ValueError
            energy = math.nan if tokens[3] == "NONE" else float(tokens[3])
            lowest = math.nan if tokens[5] == "NONE" else float(tokens[5])
            rows.setdefault(int(tokens[0]), []).append((energy, tokens[4] == "T", lowest))
        except ValueError:
            raise ValueError(f"{path}, line {k}: expected `walker step quench E(eV) T|F lowest(eV)`, "
                             f"found {line.strip()!r}") from None
    return [Walk(w, np.array([r[0] for r in q]), np.array([r[1] for r in q]), np.array([r[2] for r in q]))
            for w, q in sorted(rows.items())]


@dataclass
class Results:
    folder: str
    title: Title
    entries: List[Entry]
    walks: Optional[List[Walk]]
    total_finds: int
    spectrum_note: str = ""
    notes: List[str] = field(default_factory=list)


def _spectrum_model(folder: str, gas: str):
    """The model of the folder's settings, for spectra the search did not file; None when
    the settings are not there or the gas is not one of the module's."""
    from .._clusmin import Model

    try:
        return Model.from_folder(folder, gas)
    except ValueError:
        return None


def load_results(folder, compute_spectra: bool = True, spectra_limit: Optional[int] = None,
                 settings=None) -> Results:
    """The catalog of folder with everything the page derives from it. A minimum's spectrum
    comes from its SPECTRUM_XXX.TXT; without that file, and with compute_spectra, from
    Model.spectrum on the settings files of the folder settings (default folder itself: a
    search's folder holds them). spectra_limit bounds how many of the lowest minima get a
    spectrum."""
    folder = os.fspath(folder)
    settings = folder if settings is None else os.fspath(settings)
    title = read_title(folder)
    minima = read_catalog(folder)
    lowest = minima[0].energy_ev if minima else 0.0
    entries = []
    model = None
    model_tried = False
    computed = filed = 0
    for rank, m in enumerate(minima, start=1):
        linear = title.atom_count == 2 or is_linear(m.moments)
        vib = freq = None
        if m.hessian_eigenvalues is not None:
            vib = vibrational_eigenvalues(m.hessian_eigenvalues, title.atom_count, linear)
            if title.gas in ATOMIC_MASS_U:
                freq = wavenumbers(vib, title.gas)
        entry = Entry(m, (m.energy_ev - lowest) * 1000.0, linear, vib, freq)
        if spectra_limit is None or rank <= spectra_limit:
            name = "SPECTRUM_%03d.TXT" % m.number
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                entry.spectrum, entry.spectrum_source = read_spectrum(path), name
                filed += 1
            elif compute_spectra:
                if not model_tried:
                    model, model_tried = _spectrum_model(settings, title.gas), True
                if model is not None:
                    entry.spectrum, entry.spectrum_source = model.spectrum(m.positions), "computed"
                    computed += 1
        entries.append(entry)
    if computed and filed:
        note = f"Spectra: {filed} from SPECTRUM_XXX.TXT, {computed} computed from the settings files"
    elif computed:
        note = "Spectra computed with clusmin.Model.spectrum from the settings files (no SPECTRUM_XXX.TXT)"
    elif filed:
        note = "Spectra from the SPECTRUM_XXX.TXT files of the search"
    else:
        note = "No spectra: no SPECTRUM_XXX.TXT files, and no settings to compute them from"
    results = Results(folder, title, entries, read_hopping(os.path.join(folder, "HOPPING.TXT")),
                      sum(m.finds for m in minima), note)
    if spectra_limit is not None and len(minima) > spectra_limit:
        results.notes.append(f"spectra of the {spectra_limit} lowest minima only")
    return results
