"""table.html: the putative global minima of a data folder (data/global-minima layout) as one
self-contained page: a table of every case, E(N) and Δ₂E(N) per gas and model, and the 3D
structure of the case in the selected row.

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
from .plots import series_svg

# The order of the tables the search writes; a gas or model not listed here follows, sorted.
GAS_ORDER = ["Xe", "Kr", "Ar"]
MODEL_ORDER = ["dim", "dim_so"]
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

    @property
    def key(self) -> str:
        return f"{self.gas}{self.n:02d}_{self.model}"


@dataclass
class Table:
    folder: str
    cases: List[Case]
    notes: List[str]


def _order(values, preferred):
    return sorted(set(values), key=lambda v: (preferred.index(v) if v in preferred else len(preferred), v))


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
                cases.append(Case(gas, model, n, e, d1, d2, label, int(c["core_size"]), bool(c["converged"]),
                                  c["positions_bohr"], c["charges"]))
    if summary:
        listed = {(c.gas, c.model, c.n): c.energy_ev for c in cases}
        stale = set(summary) != set(listed) or any(summary[k].get("E_eV") != e for k, e in listed.items())
        if stale:
            notes.append(f"summary.json lists {len(summary)} cases, the folder holds {len(cases)} case files: "
                         "the table follows the case files")
    return Table(str(folder), cases, notes)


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
    ]
    return (f'<tr data-case="{html.escape(c.key)}" data-gas="{html.escape(c.gas)}" '
            f'data-model="{html.escape(c.model)}">' + "".join(cells) + "</tr>")


_COLUMNS = [("gas", "gas"), ("model", "model"), ("N", "N"), ("E(N) (eV)", "E"), ("ΔE(N) (eV)", "dE"),
            ("Δ₂E(N) (eV)", "d2E"), ("structure", "label"), ("converged", "converged")]


def _plots(cases: List[Case]) -> str:
    panels: Dict[str, Dict[str, List[Case]]] = {}
    for c in cases:
        panels.setdefault(c.gas, {}).setdefault(c.model, []).append(c)

    def series(value):
        return {g: {m: ([c.n for c in s], [value(c) for c in s], [c.converged for c in s], [c.key for c in s])
                    for m, s in ms.items()} for g, ms in panels.items()}

    return (series_svg(series(lambda c: c.energy_ev), "E(N) (eV)", "lowest energy E(N)", point_ids="E-") +
            series_svg(series(lambda c: c.delta2_ev), "Δ₂E(N) (eV)", "Δ₂E(N) = E(N+1) + E(N−1) − 2E(N)",
                       zero_line=True, point_ids="d2E-"))


def _select(name: str, label: str, values) -> str:
    options = "".join(f'<option value="{html.escape(v)}">{html.escape(v)}</option>' for v in values)
    return f'<label>{label} <select id="{name}"><option value="">all</option>{options}</select></label>'


def render_table(table: Table) -> str:
    """The page of table as one HTML text."""
    cases = table.cases
    gases = _order([c.gas for c in cases], GAS_ORDER)
    models = _order([c.model for c in cases], MODEL_ORDER)
    head = "".join(f'<th data-key="{key}" title="sort">{html.escape(label)}</th>' for label, key in _COLUMNS)
    rows = "\n".join(_row(c) for c in cases)
    unconverged = sum(1 for c in cases if not c.converged)
    notes = [f"{len(cases)} cases, {unconverged} not converged (open markers)", *table.notes]
    data = {"cases": {c.key: {
        "symbol": c.gas, "name": c.key,
        "title": f"{c.gas}{c.n}+ ({c.model}): E = {c.energy_ev:.6f} eV, {c.label}",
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
the shape from the principal moments.</p>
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
</main>"""
    return self_contained_page("Putative global minima", ["page.css", "table.css"], body, data, "table.js")


def write_table(folder, output=None) -> Path:
    """Write the table page of folder to output (default table.html in the current folder,
    so the data folder holds only what the search wrote) and return its path."""
    text = render_table(load_table(folder))
    path = Path(output) if output is not None else Path.cwd() / "table.html"
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    os.replace(temporary, path)
    return path


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m clusmin.report.table",
        description="Write table.html (in the current folder unless --output says otherwise): the putative global minima of the folder's case files "
                    "as a table with E(N) and Δ₂E(N) plots and the 3D structure of each case, offline.")
    parser.add_argument("folder", metavar="DATA_FOLDER", help="where the <Gas><NN>_<model>.json files are")
    parser.add_argument("--output", "-o", help="the page to write (default table.html in the current folder)")
    args = parser.parse_args(argv)
    try:
        path = write_table(args.folder, args.output)
    except (OSError, ValueError) as error:
        print(f"clusmin.report.table: {error}", file=sys.stderr)
        return 1
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
