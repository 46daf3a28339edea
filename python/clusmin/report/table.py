"""table.html: the putative global minima of a data folder (data/global-minima layout) as one
self-contained page: a table of every case with its charged core and the gaps to the next
minima, E(N), Δ₂E(N) and the core size per gas and model, the magic numbers and where the
models change the structure, the photoabsorption spectra of the polarized minima against N,
and the 3D structure of the case in the selected row.

    python3 -m clusmin.report.table DATA_FOLDER [--output FILE]   (default ./table.html)
"""

from __future__ import annotations

import argparse
import html
import json
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List, Optional

from .._clusmin import BOHR_IN_ANGSTROM
from .data import core_view
from .page import VIEWER_HTML, self_contained_page
from .plots import _figure, _svg, series_svg
from .table_analysis import (GAS_ORDER, MODEL_ORDER, NEAR_DEGENERATE_MEV, SAME_STRUCTURE, analyse, compared_sizes,
                             core_of, magic_numbers, model_changes, series, shells_of, spectrum_of, terms_of)

SPECTRA_MODEL = "polarized"   # the model whose spectra the page plots against N
ATOMIC_NUMBER = {"Ar": 18, "Kr": 36, "Xe": 54}   # the sort value of the gas column
_REQUIRED = ("gas", "model", "N", "E0_eV", "positions_bohr", "charges", "core_size", "shape", "converged")


@dataclass
class Case:
    """One row: the lowest minimum of a gas, model and N, and its differences along N."""

    gas: str
    model: str
    n: int
    energy_ev: float
    delta_ev: Optional[float]     # E(N) - E(N-1); None without N-1
    delta2_ev: Optional[float]    # E(N+1) + E(N-1) - 2E(N); None without both neighbours
    label: str
    core_size: int
    converged: bool
    positions_bohr: List[List[float]]
    charges: List[float]
    terms: str = ""
    core: str = ""            # shape, symmetry and bonds of the charged core
    shells: str = ""
    gaps_mev: List[float] = None
    raw: dict = None          # the case file as read

    @property
    def key(self) -> str:
        return f"{self.gas}{self.n:02d}_{self.model}"


@dataclass
class Table:
    folder: str
    cases: List[Case]
    notes: List[str]
    raw: List[dict] = None


def _order(values, preferred):
    return sorted(set(values), key=lambda v: (preferred.index(v) if v in preferred else len(preferred), v))


def _describe(case: Case) -> Case:
    core = core_of(case.positions_bohr, case.charges)
    shells = shells_of(case.positions_bohr, core)
    case.core = core.text()
    case.shells = f"{shells.interior} interior, {shells.around_core} around the core"
    e = case.raw.get("lowest_distinct_eV") or [case.energy_ev]
    case.gaps_mev = [1000.0 * (v - e[0]) for v in e[1:]]
    return case


def _read_case(path: Path) -> dict:
    try:
        case = json.loads(path.read_text(encoding="utf-8"))
    except json.JSONDecodeError as error:
        raise ValueError(f"{path}: not JSON ({error})") from None
    missing = [k for k in _REQUIRED if k not in case] if isinstance(case, dict) else list(_REQUIRED)
    if missing:
        raise ValueError(f"{path}: a case file needs {', '.join(missing)}")
    return case


def load_table(folder) -> Table:
    """Every case file of folder (all *.json but summary.json), ordered by gas, model and N,
    with ΔE and Δ₂E computed from the cases present. summary.json, when there, gives the
    structure labels; where it disagrees with the case files (the search rewrites it after
    each case) or cannot be read, a note says so and the labels are built from the case files."""
    folder = Path(folder)
    if not folder.is_dir():
        raise ValueError(f"{folder}: no such folder")
    raw = [_read_case(p) for p in sorted(folder.glob("*.json")) if p.name != "summary.json"]
    if not raw:
        raise ValueError(f"{folder}: no case files (<Gas><NN>_<model>.json)")
    summary: Dict[tuple, dict] = {}
    notes = []
    summary_path = folder / "summary.json"
    if summary_path.is_file():
        # The search writes it in place, so a page made meanwhile may find it half written.
        try:
            summary = {(r["gas"], r["model"], r["N"]): r for r in json.loads(summary_path.read_text(encoding="utf-8"))}
        except (json.JSONDecodeError, KeyError, TypeError) as error:
            notes.append(f"summary.json could not be read ({error}); labels from the case files")
    else:
        notes.append("no summary.json; labels from the case files")
    cases = []
    for gas in _order([c["gas"] for c in raw], GAS_ORDER):
        for model in _order([c["model"] for c in raw], MODEL_ORDER):
            series = {c["N"]: c for c in raw if c["gas"] == gas and c["model"] == model}
            energy = {n: c["E0_eV"] for n, c in series.items()}
            for n in sorted(series):
                c, e = series[n], energy[n]
                d1 = e - energy[n - 1] if n - 1 in energy else None
                # The summary's order of operations, so both give the same bits.
                d2 = energy[n + 1] + energy[n - 1] - 2 * e if n - 1 in energy and n + 1 in energy else None
                listed = summary.get((gas, model, n))
                label = listed["label"] if listed and "label" in listed else \
                    f"core {c['core_size']}, {n - c['core_size']} neutral, {c['shape']}"
                cases.append(_describe(Case(gas, model, n, e, d1, d2, label, int(c["core_size"]),
                                            bool(c["converged"]), c["positions_bohr"], c["charges"],
                                            terms_of(c), raw=c)))
    if summary:
        listed = {(c.gas, c.model, c.n): c.energy_ev for c in cases}
        stale = set(summary) != set(listed) or any(summary[k].get("E_eV") != e for k, e in listed.items())
        if stale:
            notes.append(f"summary.json lists {len(summary)} cases, the folder holds {len(cases)} case files: "
                         "the table follows the case files")
    return Table(str(folder), cases, notes, raw)


def _number(value: Optional[float], digits: int) -> str:
    return "" if value is None else f"{value:.{digits}f}"


def _cell(value, text: str) -> str:
    sort = "" if value is None else f' data-value="{float(value)!r}"'
    return f"<td{sort}>{html.escape(text)}</td>"


def _row(c: Case) -> str:
    cells = [
        _cell(ATOMIC_NUMBER.get(c.gas), c.gas),
        _cell(MODEL_ORDER.index(c.model) if c.model in MODEL_ORDER else None, c.model),
        _cell(c.n, str(c.n)),
        _cell(c.energy_ev, _number(c.energy_ev, 9)),
        _cell(c.delta_ev, _number(c.delta_ev, 6)),
        _cell(c.delta2_ev, _number(c.delta2_ev, 6)),
        _cell(c.core_size, c.label),
        _cell(int(c.converged), "yes" if c.converged else "no"),
        _cell(c.core_size, c.core),
        _cell(c.gaps_mev[0] if c.gaps_mev else None, ", ".join(f"{g:.1f}" for g in c.gaps_mev[:3])),
    ]
    return (f'<tr data-case="{html.escape(c.key)}" data-gas="{html.escape(c.gas)}" '
            f'data-model="{html.escape(c.model)}">' + "".join(cells) + "</tr>")


_COLUMNS = [("gas", "gas"), ("model", "model"), ("N", "N"), ("E(N) (eV)", "E"), ("ΔE(N) (eV)", "dE"),
            ("Δ₂E(N) (eV)", "d2E"), ("structure", "label"), ("converged", "converged"), ("charged core", "core"),
            ("next minima (meV)", "gaps")]


def _plots(cases: List[Case]) -> str:
    panels: Dict[str, Dict[str, List[Case]]] = {}
    for c in cases:
        panels.setdefault(c.gas, {}).setdefault(c.model, []).append(c)

    def series(value):
        return {g: {m: ([c.n for c in s], [value(c) for c in s], [c.converged for c in s], [c.key for c in s])
                    for m, s in ms.items()} for g, ms in panels.items()}

    return (series_svg(series(lambda c: c.energy_ev), "E(N) (eV)", "lowest energy E(N)", point_ids="E-") +
            series_svg(series(lambda c: c.delta2_ev), "Δ₂E(N) (eV)", "Δ₂E(N) = E(N+1) + E(N−1) − 2E(N)",
                       zero_line=True, point_ids="d2E-") +
            series_svg(series(lambda c: c.core_size), "core size", "atoms holding at least 10 % of the charge",
                       point_ids="core-"))


def spectra_svg(cases: List[dict], fwhm_ev: float = 0.1) -> str:
    """The photoabsorption spectrum of each case against N, one panel per gas: the vertical
    transitions from the lowest state under a Gaussian of fwhm_ev, each N's column scaled to
    its own strongest absorption, with the strongest line marked."""
    import numpy as np

    gases = _order([c["gas"] for c in cases], GAS_ORDER)
    spectra = {(c["gas"], c["N"]): spectrum_of(c) for c in cases}
    top = max(float(s.energies_ev.max()) for s in spectra.values())
    grid = np.linspace(0.0, top + 0.5, 600)
    fig = _figure(6.0, 2.8)
    axes = fig.subplots(1, len(gases), squeeze=False)[0]
    for ax, gas in zip(axes, gases):
        ns = sorted(n for g, n in spectra if g == gas)
        image = np.zeros((len(grid), ns[-1] - ns[0] + 1))
        strongest = []
        for n in ns:
            s = spectra[gas, n]
            absorbing = s.energies > 0
            column = s.broadened(grid, fwhm_ev) if absorbing.any() else np.zeros_like(grid)
            image[:, n - ns[0]] = column / column.max() if column.max() > 0 else column
            k = np.flatnonzero(absorbing)[np.argmax(s.strengths[absorbing])]
            strongest.append((n, float(s.energies_ev[k])))
        ax.imshow(image, origin="lower", aspect="auto", cmap="Greys", interpolation="nearest",
                  extent=(ns[0] - 0.5, ns[-1] + 0.5, grid[0], grid[-1]))
        ax.plot([n for n, _ in strongest], [e for _, e in strongest], "o", color="#c0392b", markersize=2.5,
                label="strongest line")
        ax.set_title(gas, fontsize=9)
        ax.set_xlabel("N")
        ax.legend(frameon=False, fontsize=7, loc="upper right")
    axes[0].set_ylabel("photon energy ΔE (eV)")
    fig.suptitle(f"photoabsorption from the lowest state (FWHM {fwhm_ev} eV, each N scaled to its maximum)",
                 fontsize=9)
    return _svg(fig)


def _findings(table: Table) -> str:
    """The magic numbers of every series and the sizes where one model's structure differs
    from the next one's, as lists."""
    raw = table.raw or [c.raw for c in table.cases]
    items = []
    for (gas, model), s in series(analyse(raw)).items():
        magic = magic_numbers(s)
        if magic:
            items.append(f"<li>{html.escape(gas)} {html.escape(model)}: " + "; ".join(
                f"N = {a.n} (Δ₂E {a.delta2_ev:.3f} eV; {html.escape(a.core.text())}; {html.escape(a.shell_text())})"
                for a in magic) + "</li>")
    changes = []
    for first, second, what in (("dim", "dim_so", "spin–orbit coupling"), ("dim_so", "polarized", "the induced dipoles"),
                                ("polarized", "polarized_n3", "the three-body term")):
        if not compared_sizes(raw, first, second):
            continue
        found = model_changes(raw, first, second)
        changes.append(f"<li>{what} ({first} → {second}): " + (html.escape("; ".join(
            f"{g}{n}+ ({c:.1f} bohr; {k1}" + (f" → {k2}" if k2 != k1 else "") + ")" for g, n, c, k1, k2 in found))
            or "the same structures") + "</li>")
    return (f'<section id="findings"><h2>Magic numbers (local maxima of Δ₂E)</h2><ul id="magic">{"".join(items)}</ul>'
            f'<h2>Where a term changes the structure (a pair distance moves by more than {SAME_STRUCTURE} bohr)</h2>'
            f'<ul id="changes">{"".join(changes) or "<li>no two models share a size yet</li>"}</ul></section>')


def _select(name: str, label: str, values) -> str:
    options = "".join(f'<option value="{html.escape(v)}">{html.escape(v)}</option>' for v in values)
    return f'<label>{label} <select id="{name}"><option value="">all</option>{options}</select></label>'


def render_table(table: Table, spectra_model: str = SPECTRA_MODEL) -> str:
    """The page of table as one HTML text; spectra_model names the model whose spectra are
    plotted against N (nothing is plotted while it has no cases)."""
    cases = table.cases
    gases = _order([c.gas for c in cases], GAS_ORDER)
    models = _order([c.model for c in cases], MODEL_ORDER)
    head = "".join(f'<th data-key="{key}" title="sort">{html.escape(label)}</th>' for label, key in _COLUMNS)
    rows = "\n".join(_row(c) for c in cases)
    unconverged = sum(1 for c in cases if not c.converged)
    notes = [f"{len(cases)} cases, {unconverged} not converged (open markers)", *table.notes]
    terms = {}
    for c in cases:
        terms.setdefault(c.model, {}).setdefault(c.terms, []).append(c.gas)
    legend = "; ".join(f"{html.escape(m)} = " + " / ".join(
        html.escape(t) + ("" if len(ts) == 1 else f" ({', '.join(_order(g, GAS_ORDER))})") for t, g in ts.items())
        for m, ts in sorted(terms.items(), key=lambda kv: _order(list(terms), MODEL_ORDER).index(kv[0])))
    chosen = [c.raw for c in cases if c.model == spectra_model]
    spectra = (f'<div id="spectra"><h2>Photoabsorption of the {html.escape(spectra_model)} minima against N</h2>'
               f'{spectra_svg(chosen)}</div>') if chosen else \
        f'<p id="spectra" class="note">No {html.escape(spectra_model)} cases yet: their spectra appear here.</p>'

    data = {"cases": {c.key: {
        "symbol": c.gas, "name": c.key,
        "title": f"{c.gas}{c.n}+ ({c.model}): E = {c.energy_ev:.6f} eV, {c.label}; core {c.core}; {c.shells}; "
                 f"terms {c.terms}",
        "positions": [[round(float(x) * BOHR_IN_ANGSTROM, 6) for x in p] for p in c.positions_bohr],
        "charges": [round(float(q), 6) for q in c.charges],
        "view": core_view(c.positions_bohr, c.charges),
    } for c in cases}}
    body = f"""<header>
<h1>Putative global minima of the singly charged rare-gas clusters</h1>
<p>folder {html.escape(os.path.basename(os.path.abspath(table.folder)))} · {html.escape("; ".join(notes))}</p>
<p class="note">E(N): the lowest energy found (eV; zero at N separated atoms with the charge on one of them
without fine structure). ΔE(N) = E(N) − E(N−1); Δ₂E(N) = E(N+1) + E(N−1) − 2E(N), large and positive at a
magic number, empty where a neighbour is missing. Converged: two independent seeds agree within 1e-6 hartree,
which is evidence, not proof. Structure: atoms with at least 10 % of the charge (the core), the neutral atoms,
the shape from the principal moments. Charged core: its shape, symmetry and bond lengths (bohr). Next minima: the
gaps (meV) to the next distinct minima the runs found; below {NEAR_DEGENERATE_MEV:.0f} meV an experiment sees both.</p>
<p id="terms" class="note">Models: {legend}.</p>
</header>
<main>
<section id="catalog">
<p id="filters">{_select("gas-filter", "gas", gases)} {_select("model-filter", "model", models)}</p>
<table id="cases" class="sortable">
<thead><tr>{head}</tr></thead>
<tbody>
{rows}
</tbody>
</table>
</section>
<section id="detail">
<h2 id="selected-title"></h2>
{VIEWER_HTML}
<div id="plots">{_plots(cases)}</div>
</section>
{_findings(table)}
{spectra}
</main>"""
    return self_contained_page("Putative global minima", ["page.css", "table.css"], body, data, "table.js")


def write_table(folder, output=None, spectra_model: str = SPECTRA_MODEL) -> Path:
    """Write the table page of folder to output (default table.html in the current folder,
    so the data folder holds only what the search wrote) and return its path."""
    text = render_table(load_table(folder), spectra_model)
    path = Path(output) if output is not None else Path.cwd() / "table.html"
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    os.replace(temporary, path)
    return path


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m clusmin.report.table",
        description="Write table.html (in the current folder unless --output says otherwise): the putative global minima of the folder's case files "
                    "as a table with E(N), Δ₂E(N) and core-size plots, the magic numbers, the spectra against N "
                    "and the 3D structure of each case, offline.")
    parser.add_argument("folder", metavar="DATA_FOLDER", help="where the <Gas><NN>_<model>.json files are")
    parser.add_argument("--output", "-o", help="the page to write (default table.html in the current folder)")
    parser.add_argument("--spectra-model", default=SPECTRA_MODEL,
                        help=f"the model whose spectra are plotted against N (default {SPECTRA_MODEL})")
    args = parser.parse_args(argv)
    try:
        path = write_table(args.folder, args.output, args.spectra_model)
    except (OSError, ValueError) as error:
        print(f"clusmin.report.table: {error}", file=sys.stderr)
        return 1
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
