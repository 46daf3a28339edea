"""The results page of a search: `python3 -m clusmin.report RESULTS_FOLDER` writes
RESULTS_FOLDER/report.html, one file that works offline (3Dmol.js and the plots inlined).
`python3 -m clusmin.report.table DATA_FOLDER` writes the table page of the global minima
(clusmin.report.table)."""

from .data import load_results, read_hopping
from .page import DEFAULT_FWHM_EV, render, write_report

__all__ = ["DEFAULT_FWHM_EV", "load_results", "read_hopping", "render", "write_report"]
