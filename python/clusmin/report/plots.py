"""The page's plots, drawn with matplotlib into SVG text for inlining."""

from __future__ import annotations

import io
import math
from typing import List

import numpy as np

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

from .data import Entry, Walk  # noqa: E402

# Text stays text (small files, the page's font), and ids and metadata do not change from run
# to run, so a page written twice is the same file.
_STYLE = {"svg.fonttype": "none", "svg.hashsalt": "clusmin-report", "font.size": 9}


def _svg(fig: Figure) -> str:
    out = io.StringIO()
    with matplotlib.rc_context(_STYLE):
        fig.savefig(out, format="svg", metadata={"Date": None, "Creator": None})
    text = out.getvalue()
    return text[text.index("<svg"):]


def _figure(width: float, height: float) -> Figure:
    with matplotlib.rc_context(_STYLE):
        return Figure(figsize=(width, height), layout="constrained")


def levels_svg(entries: List[Entry]) -> str:
    """Every minimum as a level at its ΔE above the lowest (meV), labelled by rank. Each
    level is a group with the id level-<number>, which the page makes clickable."""
    delta = np.array([e.delta_mev for e in entries])
    finds = np.array([e.minimum.finds for e in entries])
    with matplotlib.rc_context(_STYLE):
        fig = _figure(3.6, 4.2)
        ax = fig.add_subplot()
        top = max(delta.max(), 1.0)
        width = 0.2 + 0.6 * np.log1p(finds) / math.log1p(finds.max())
        for e, d, w in zip(entries, delta, width):
            ax.plot([0.5 - w / 2, 0.5 + w / 2], [d, d], color="#1f4e9c", linewidth=2.0, solid_capstyle="butt",
                    gid=f"level-{e.minimum.number}")
        last = -math.inf
        for rank, d in enumerate(delta, start=1):
            if d - last >= 0.035 * top:   # no labels on top of each other
                ax.text(0.95, d, str(rank), va="center", ha="left", fontsize=8)
                last = d
        ax.set_xlim(0.0, 1.1)
        ax.set_ylim(-0.04 * top, 1.04 * top)
        ax.set_xticks([])
        ax.set_ylabel("ΔE to the lowest minimum (meV)")
        ax.set_title("minima (length: find count)", fontsize=9)
        return _svg(fig)


def hopping_svg(walks: List[Walk]) -> str:
    """The lowest energy each walker has reached against its number of quenches."""
    with matplotlib.rc_context(_STYLE):
        fig = _figure(5.6, 3.0)
        ax = fig.add_subplot()
        for w in walks:
            count = np.arange(1, len(w.lowest_ev) + 1)
            ax.step(count, w.lowest_ev, where="post", linewidth=1.0, label=f"walker {w.walker}")
        ax.set_xlabel("quenches of the walker")
        ax.set_ylabel("lowest energy (eV)")
        ax.set_title("basin hopping: lowest energy per walker", fontsize=9)
        if len(walks) <= 10:
            ax.legend(frameon=False, fontsize=7, ncols=2)
        return _svg(fig)


def series_svg(panels, ylabel: str, title: str, zero_line: bool = False, point_ids: str = "") -> str:
    """Quantities against N, one panel per gas (panels: gas -> model -> (N, values, converged,
    keys)), one line per model, a model in the same colour in every panel; a case that did not
    converge is an open marker. A value of None, and a missing N, break the line; zero_line
    draws y = 0, where a second difference changes sign. Each marker is a group with the id
    point_ids + its key, which the page makes clickable."""
    models = list(dict.fromkeys(m for series in panels.values() for m in series))
    colours = dict(zip(models, ("#1f4e9c", "#c0392b", "#2e8b57", "#8e44ad", "#d35400") * len(models)))
    with matplotlib.rc_context(_STYLE):
        fig = _figure(6.0, 2.6)   # the width of the 3D view beside it
        axes = fig.subplots(1, max(len(panels), 1), squeeze=False)[0]
        for ax, (gas, series) in zip(axes, panels.items()):
            for model, (n, values, converged, keys) in series.items():
                n = np.asarray(n, dtype=float)
                y = np.array([math.nan if v is None else v for v in values], dtype=float)
                gaps = np.flatnonzero(np.diff(n) > 1) + 1
                ax.plot(np.insert(n, gaps, math.nan), np.insert(y, gaps, math.nan), color=colours[model],
                        linewidth=1.0, label=model)
                for x, v, ok, key in zip(n, y, converged, keys):
                    if math.isfinite(v):
                        ax.plot([x], [v], "o", color=colours[model], markersize=3.5 if ok else 4.0,
                                markerfacecolor=colours[model] if ok else "white", gid=point_ids + key)
            sizes = [k for n, *_ in series.values() for k in n]
            ax.set_xlim(min(sizes) - 0.5, max(sizes) + 0.5)   # the same N range with or without values
            empty = all(v is None for _, values, *_ in series.values() for v in values)
            if empty:
                ax.text(0.5, 0.5, "no values yet", transform=ax.transAxes, ha="center", va="center", color="#555")
                ax.set_yticks([])
            ax.set_title(gas, fontsize=9)
            ax.set_xlabel("N")
            ax.xaxis.set_major_locator(MaxNLocator(integer=True))
            if zero_line and not empty:
                ax.axhline(0.0, color="black", linewidth=0.4)
            ax.legend(frameon=False, fontsize=7)
        axes[0].set_ylabel(ylabel)
        fig.suptitle(title, fontsize=9)
        return _svg(fig)
