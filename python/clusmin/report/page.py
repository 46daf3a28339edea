"""report.html: one self-contained page (data, plots, script and 3Dmol.js inlined)."""

from __future__ import annotations

import html
import json
import math
import os
from pathlib import Path
from typing import Optional

import numpy as np

from .._clusmin import BOHR_IN_ANGSTROM
from .data import ATOMIC_MASS_U, Entry, Results, core_view, load_results
from .plots import hopping_svg, levels_svg

_HERE = Path(__file__).resolve().parent
_VENDOR = _HERE.parent / "vendor"

DEFAULT_FWHM_EV = 0.1
DEFAULT_SPECTRA_LIMIT = 100


def _script(text: str, name: str) -> str:
    # Inside <script> the HTML parser ends the element at "</script" and changes state at
    # "<!--"; a library holding either could not be inlined as it is.
    lowered = text.lower()
    if "</script" in lowered or "<!--" in text:
        raise ValueError(f"{name} holds </script or <!-- and cannot be inlined")
    return text


def _json_for_script(value) -> str:
    # "<\/" is the same JSON string and keeps the parser inside the element.
    return json.dumps(value, separators=(",", ":"), allow_nan=False).replace("</", "<\\/")


def _number(x: Optional[float], digits: int) -> Optional[float]:
    if x is None or not math.isfinite(x):
        return None
    return float(f"{x:.{digits}g}")


def _charge_bar(charges: np.ndarray) -> str:
    """The charges of a minimum as bars, largest first; full height is a whole charge."""
    q = np.sort(charges)[::-1]
    step = max(3.0, min(10.0, 120.0 / len(q)))
    width, height = step * len(q), 22.0
    bars = "".join(
        f'<rect x="{k * step:.1f}" y="{height * (1 - v):.2f}" width="{max(step - 1.0, 1.0):.1f}" '
        f'height="{height * v:.2f}"/>' for k, v in enumerate(np.clip(q, 0.0, 1.0)))
    label = ", ".join(f"{100 * v:.1f}" for v in q)
    return (f'<svg class="charges" width="{width:.0f}" height="{height:.0f}" viewBox="0 0 {width:.1f} {height:.1f}">'
            f"<title>charges (%), largest first: {label}</title>{bars}</svg>")


def _cell(value, text: str, extra: str = "") -> str:
    sort = "" if value is None else f' data-value="{float(value)!r}"'
    return f"<td{sort}{extra}>{text}</td>"


def _row(rank: int, e: Entry) -> str:
    m = e.minimum
    cells = [
        _cell(rank, str(rank)),
        _cell(m.energy_ev, f"{m.energy_ev:.6f}", ' class="energy"'),
        _cell(e.delta_mev, f"{e.delta_mev:.2f}"),
        _cell(m.finds, str(m.finds)),
    ]
    cells += [_cell(float(j), f"{j:.3f}") for j in m.moments]
    cells.append(_cell(float(m.charges.max()), _charge_bar(m.charges)))
    if e.vibrations is not None and len(e.vibrations):
        cells.append(_cell(float(e.vibrations[0]), f"{e.vibrations[0]:.4e}"))
    else:
        cells.append(_cell(None, "–"))
    if e.wavenumbers is not None and len(e.wavenumbers):
        low, high = e.wavenumbers[0], e.wavenumbers[-1]
        cells.append(_cell(float(low), f"{low:.1f} – {high:.1f}"))
    else:
        cells.append(_cell(None, "–"))
    linear = " linear" if e.linear else ""
    return f'<tr data-number="{m.number}" class="minimum{linear}">' + "".join(cells) + "</tr>"


def _minimum_data(rank: int, e: Entry) -> dict:
    m = e.minimum
    data = {
        "number": m.number,
        "rank": rank,
        "energy_ev": m.energy_ev,
        "delta_mev": e.delta_mev,
        "finds": m.finds,
        "symbol": m.symbol,
        "positions": [[round(float(c) * BOHR_IN_ANGSTROM, 6) for c in p] for p in m.positions],
        "charges": [round(float(q), 6) for q in m.charges],
        "view": core_view(m.positions, m.charges),
        "spectrum": None,
    }
    if e.spectrum is not None:
        s = e.spectrum
        strongest = np.argsort(-s.strengths, kind="stable")[:8]
        # The page draws the plot from the sticks: one SVG per minimum drawn here would make
        # the page megabytes long and take a quarter of a second each to write.
        sticks = [[_number(s.energies_ev[k], 7), _number(s.strengths[k], 5)] for k in range(len(s.strengths))]
        data["spectrum"] = {
            "source": e.spectrum_source,
            "level": s.level,
            "lines": [[_number(s.energies_ev[k], 6), _number(s.wavelengths_nm[k], 6), _number(s.strengths[k], 4)]
                      for k in strongest],
            "sticks": [stick for stick in sticks if None not in stick],
        }
    return data


_COLUMNS = [("rank", "rank"), ("E0 (eV)", "E0"), ("ΔE (meV)", "dE"), ("finds", "finds"),
            ("Jxx (bohr²)", "Jxx"), ("Jyy (bohr²)", "Jyy"), ("Jzz (bohr²)", "Jzz"),
            ("charges, largest first", "charges"), ("lowest vib. eigenvalue (hartree/bohr²)", "kmin"),
            ("harmonic wavenumbers, lowest – highest (cm⁻¹)", "omega")]


# The 3D view and its colour scale, on both pages; common.js fills them.
VIEWER_HTML = """<div id="viewer-box"><div id="viewer"></div></div>
<div id="charge-legend"><span>0</span><span class="scale"></span><span id="charge-max"></span></div>"""


def self_contained_page(title: str, styles, body: str, data, script: str) -> str:
    """One HTML file with everything inlined: the styles (files of this folder), body, data
    as JSON in #report-data, 3Dmol.js, common.js and the page's own script."""
    css = "\n".join((_HERE / name).read_text(encoding="utf-8") for name in styles)
    scripts = [_script((_VENDOR / "3Dmol-min.js").read_text(encoding="utf-8"), "3Dmol-min.js")]
    scripts += [_script((_HERE / name).read_text(encoding="utf-8"), name) for name in ("common.js", script)]
    inlined = "".join(f"<script>\n{text}\n</script>\n" for text in scripts)
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{html.escape(title)}</title>
<link rel="icon" href="data:,">
<style>
{css}
</style>
</head>
<body>
{body}
<script id="report-data" type="application/json">{_json_for_script(data)}</script>
{inlined}</body>
</html>
"""


def render(results: Results, fwhm_ev: float = DEFAULT_FWHM_EV) -> str:
    """The page of results as one HTML text."""
    t = results.title
    name = f"{t.gas}<sub>{t.atom_count}</sub><sup>+</sup>"
    rows = "\n".join(_row(k, e) for k, e in enumerate(results.entries, start=1))
    head = "".join(f'<th data-key="{key}" title="sort">{html.escape(label)}</th>' for label, key in _COLUMNS)
    spectra = "\n".join(f'<div class="spectrum-plot" data-number="{e.minimum.number}" hidden></div>'
                        for e in results.entries if e.spectrum is not None)
    levels = levels_svg(results.entries) if results.entries else ""
    hopping = ""
    if results.walks:
        hopping = f'<section id="hopping"><h2>Basin hopping</h2>{hopping_svg(results.walks)}</section>'
    data = {
        "gas": t.gas,
        "fwhm_ev": fwhm_ev,
        "minima": [_minimum_data(k, e) for k, e in enumerate(results.entries, start=1)],
    }
    notes = [results.spectrum_note, *results.notes]
    body = f"""<header>
<h1>{name}: {len(results.entries)} local minima</h1>
<p>{html.escape(t.model)} · {results.total_finds} finds · folder {html.escape(os.path.basename(os.path.abspath(results.folder)))}</p>
<p class="note">{html.escape("; ".join(n for n in notes if n))}.
Harmonic wavenumbers ν̃ = √(k/m)/(2πc) in cm⁻¹ with m = {_mass_text(t.gas)}, the rigid-body modes (6, 5 for a linear minimum) left out.
Spectra: sticks of f under Gaussians of FWHM {fwhm_ev:g} eV (full width at half maximum).
The 3D view looks at the charged core side-on.</p>
</header>
<main>
<section id="catalog">
<table id="minima" class="sortable">
<thead><tr>{head}</tr></thead>
<tbody>
{rows}
</tbody>
</table>
</section>
<section id="detail">
<h2 id="selected-title"></h2>
{VIEWER_HTML}
<div id="spectrum">{spectra}<p id="no-spectrum" hidden>No spectrum for this minimum.</p></div>
<table id="lines"></table>
</section>
<section id="levels"><h2>Energy levels</h2>{levels}</section>
{hopping}
</main>"""
    return self_contained_page(f"{t.gas}{t.atom_count}+ minima", ["page.css"], body, data, "page.js")


def _mass_text(gas: str) -> str:
    return f"{ATOMIC_MASS_U[gas]} u" if gas in ATOMIC_MASS_U else "unknown (no frequencies)"


def write_report(folder, output=None, fwhm_ev: float = DEFAULT_FWHM_EV, compute_spectra: bool = True,
                 spectra_limit: Optional[int] = DEFAULT_SPECTRA_LIMIT, settings=None) -> Path:
    """Write the results page of folder (folder/report.html unless output names another
    file) and return its path. settings: the folder whose settings files give the model for
    spectra the search did not file (default folder)."""
    if not (fwhm_ev > 0.0 and math.isfinite(fwhm_ev)):
        raise ValueError(f"the broadening must be a positive width in eV, found {fwhm_ev}")
    results = load_results(folder, compute_spectra=compute_spectra, spectra_limit=spectra_limit, settings=settings)
    path = Path(output) if output is not None else Path(folder) / "report.html"
    text = render(results, fwhm_ev)
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    os.replace(temporary, path)
    return path
