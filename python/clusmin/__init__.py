"""The DIM surface of singly charged rare-gas clusters (Xe, Kr, Ar) and the catalogs of the
clusmin programs.

Model        the surface: energy, gradient, charges and all levels on (N, 3) arrays in bohr,
             results in hartree.
read_catalog the minima of a MINIMA.TXT with their Hessian eigenvalues and ase.Atoms.
Spectrum     vertical transitions and oscillator strengths (Model.spectrum, read_spectrum).
clusmin.ase  DIMCalculator, an ASE calculator over a Model (eV, eV/Å).
clusmin.report  python3 -m clusmin.report RESULTS_FOLDER writes the results page report.html.
"""

from ._clusmin import BOHR_IN_ANGSTROM, HARTREE_IN_EV, Model
from .catalog import Minimum, read_catalog
from .transitions import Spectrum, read_spectrum

__all__ = ["BOHR_IN_ANGSTROM", "HARTREE_IN_EV", "Minimum", "Model", "Spectrum", "read_catalog", "read_spectrum"]
