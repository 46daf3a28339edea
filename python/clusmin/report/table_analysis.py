"""What the table of global minima shows a physicist, computed from its case files: the charged
core of every case (size, symmetry, bond lengths), the magic numbers of Δ₂E(N) with the shells
that make them, the sizes where one model's structure differs from another's, the gaps to the
next distinct minima, the photoabsorption spectrum of each minimum and the wall time of the
search. The table page shows it, and scripts/table_analysis.py writes it into the folder's
README.md, so both grow with the table."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np

# Terms of the models whose case files were written before the files named them.
MODEL_TERMS = {"dim": "DIM", "dim_so": "DIM + SO"}
CORE_CHARGE = 0.10          # an atom with at least this share of the hole belongs to the core
SAME_STRUCTURE = 0.5        # bohr: largest change of any sorted pair distance between two models
NEAR_DEGENERATE_MEV = 10.0  # isomers this close to the lowest are populated at about 100 K
LINEAR_DEGREES = 170.0      # a core whose angle opens beyond this is called linear
EQUAL_BOND = 0.05           # bohr: bonds this close count as equal for the symmetry
EQUAL_CHARGE = 0.02         # charge shares this close count as equal for the symmetry
NEIGHBOUR_FACTOR = 1.2      # atoms closer than this times the neutral atoms' median nearest-neighbour distance touch


def terms_of(case: dict) -> str:
    """The model's terms as the program's banner names them (e.g. "DIM + SO + ID-ID(DAMP)")."""
    return case.get("terms") or MODEL_TERMS.get(case["model"], case["model"])


def switches_of(terms: str) -> dict:
    """clusmin.Model keywords from a banner text: the inverse of the program's model banner."""
    order = {"(DDD)": 1, "(DDQ)": 2, "(DQQ)": 3}
    three_body = next((v for tag, v in order.items() if "N3" + tag in terms), 0)
    return {"spin_orbit": " + SO" in terms, "induced_dipole": "ID-ID" in terms,
            "damping": "ID-ID(DAMP)" in terms, "three_body_order": three_body}


@dataclass
class Core:
    """The atoms that hold the hole, in chain order for a linear core, else by charge."""

    atoms: List[int]
    charges: List[float]
    bonds_bohr: List[float]
    shape: str
    symmetry: str

    @property
    def size(self) -> int:
        return len(self.atoms)

    def text(self) -> str:
        bonds = " + ".join(f"{b:.2f}" for b in self.bonds_bohr)
        return f"{self.shape} {self.symmetry}".strip() + (f", {bonds} bohr" if bonds else "")


def _angle(a, b, c) -> float:
    u, v = a - b, c - b
    cosine = float(np.dot(u, v) / (np.linalg.norm(u) * np.linalg.norm(v)))
    return math.degrees(math.acos(max(-1.0, min(1.0, cosine))))


def _chain_order(x: np.ndarray, atoms: List[int]) -> Optional[List[int]]:
    """atoms along a line, from one end, or None when they do not lie on one (within 0.2 bohr)."""
    if len(atoms) < 3:
        return list(atoms)
    p = x[atoms]
    d = np.linalg.norm(p[:, None] - p[None], axis=2)
    i, j = np.unravel_index(np.argmax(d), d.shape)
    axis = (p[j] - p[i]) / d[i, j]
    along = (p - p[i]) @ axis
    off = np.linalg.norm(p - p[i] - np.outer(along, axis), axis=1)
    if off.max() > 0.2 and _angle(p[i], p[np.argsort(along)[1]], p[j]) < LINEAR_DEGREES:
        return None
    return [atoms[k] for k in np.argsort(along, kind="stable")]


def core_of(positions, charges) -> Core:
    x, q = np.asarray(positions, dtype=float), np.asarray(charges, dtype=float)
    atoms = [int(k) for k in np.argsort(-q, kind="stable") if q[k] >= CORE_CHARGE]
    names = {1: "atom", 2: "dimer", 3: "trimer", 4: "tetramer", 5: "pentamer"}
    name = names.get(len(atoms), f"{len(atoms)}-mer")
    chain = _chain_order(x, atoms)
    if chain is not None:
        bonds = [float(np.linalg.norm(x[a] - x[b])) for a, b in zip(chain, chain[1:])]
        if bonds[::-1] < bonds:   # read from the end with the shorter bond, whatever the atom order
            chain, bonds = chain[::-1], bonds[::-1]
        ends = [float(q[a]) for a in chain]
        mirror = all(abs(b - c) < EQUAL_BOND for b, c in zip(bonds, reversed(bonds))) and \
            all(abs(a - b) < EQUAL_CHARGE for a, b in zip(ends, reversed(ends)))
        shape = name if len(chain) <= 2 else f"linear {name}"
        symmetry = "" if len(chain) == 1 else ("D∞h" if mirror else "C∞v")
        return Core(chain, ends, bonds, shape, symmetry)
    # A bent or compact core: its bonds are the pairs no longer than 1.3 times the shortest.
    p = x[atoms]
    d = np.linalg.norm(p[:, None] - p[None], axis=2)
    pairs = [(i, j) for i in range(len(atoms)) for j in range(i + 1, len(atoms))]
    shortest = min(d[i, j] for i, j in pairs)
    bonds = sorted(float(d[i, j]) for i, j in pairs if d[i, j] <= 1.3 * shortest)
    shares = sorted(float(q[a]) for a in atoms)
    if len(atoms) == 3:
        sides = sorted(d[i, j] for i, j in pairs)
        equal = [abs(sides[k + 1] - sides[k]) < EQUAL_BOND for k in range(2)]
        charges_equal = [abs(shares[k + 1] - shares[k]) < EQUAL_CHARGE for k in range(2)]
        if all(equal) and all(charges_equal):
            symmetry = "D3h"
        elif (equal[0] and charges_equal[0]) or (equal[1] and charges_equal[1]):
            symmetry = "C2v"
        else:
            symmetry = "Cs"
        return Core(atoms, [float(q[a]) for a in atoms], bonds, f"bent {name}", symmetry)
    return Core(atoms, [float(q[a]) for a in atoms], bonds, f"compact {name}", "")


@dataclass
class Shells:
    """Who touches whom: interior atoms are wrapped by at least twelve neighbours (the centre
    of an icosahedron, or each of the axis atoms of a polyicosahedron)."""

    interior: int            # atoms with at least 12 neighbours
    interior_in_core: int    # of them, atoms of the charged core
    around_core: int         # neutral atoms that touch a core atom: the first solvation shell
    cutoff_bohr: float


def shells_of(positions, core: Core) -> Shells:
    x = np.asarray(positions, dtype=float)
    n = len(x)
    d = np.linalg.norm(x[:, None] - x[None], axis=2)
    np.fill_diagonal(d, np.inf)
    # The neutral atoms set the scale: the core's own bonds are shorter than a neutral contact.
    neutral = [k for k in range(n) if k not in core.atoms]
    scale = d[neutral].min(axis=1) if neutral else d.min(axis=1)
    cutoff = NEIGHBOUR_FACTOR * float(np.median(scale)) if n > 1 else 0.0
    touching = d < cutoff
    count = touching.sum(axis=1)
    interior = [k for k in range(n) if count[k] >= 12]
    around = sum(1 for k in neutral if any(touching[k, a] for a in core.atoms))
    return Shells(len(interior), sum(1 for k in interior if k in core.atoms), around, cutoff)


def _sorted_distances(positions) -> np.ndarray:
    x = np.asarray(positions, dtype=float)
    d = np.linalg.norm(x[:, None] - x[None], axis=2)
    return np.sort(d[np.triu_indices(len(x), 1)])


def structure_change(a: dict, b: dict) -> float:
    """The largest change of a sorted pair distance between two cases of one N (bohr): small
    when both models put the atoms the same way, whatever the atom order and orientation."""
    return float(np.abs(_sorted_distances(a["positions_bohr"]) - _sorted_distances(b["positions_bohr"])).max())


def gaps_mev(case: dict) -> List[float]:
    """The next distinct minima the search found, in meV above the lowest."""
    e = case.get("lowest_distinct_eV") or [case["E0_eV"]]
    return [1000.0 * (v - e[0]) for v in e[1:]]


@dataclass
class CaseAnalysis:
    gas: str
    model: str
    n: int
    terms: str
    energy_ev: float
    delta2_ev: Optional[float]
    converged: bool
    core: Core
    shells: Shells
    gaps_mev: List[float]
    wall_seconds: Optional[float]
    three_runs: bool = False   # converged under the three-run rule (older cases: two seeds)

    @property
    def key(self) -> str:
        return f"{self.gas}{self.n:02d}_{self.model}"

    def shell_text(self) -> str:
        s = self.shells
        inner = f"{s.interior} interior" + (f" ({s.interior_in_core} of the core)" if s.interior else "")
        return f"{inner}, {s.around_core} around the core"

    def gaps_text(self, count: int = 4) -> str:
        return ", ".join(f"{g:.1f}" for g in self.gaps_mev[:count])


def order(values, preferred):
    return sorted(set(values), key=lambda v: (preferred.index(v) if v in preferred else len(preferred), v))


GAS_ORDER = ["Xe", "Kr", "Ar"]
MODEL_ORDER = ["dim", "dim_so", "polarized", "polarized_n3"]


def analyse(cases: Sequence[dict]) -> List[CaseAnalysis]:
    """Every case, ordered by gas, model and N, with Δ₂E from the cases present."""
    out = []
    for gas in order([c["gas"] for c in cases], GAS_ORDER):
        for model in order([c["model"] for c in cases], MODEL_ORDER):
            series = {c["N"]: c for c in cases if c["gas"] == gas and c["model"] == model}
            e = {n: c["E0_eV"] for n, c in series.items()}
            for n in sorted(series):
                c = series[n]
                d2 = e[n + 1] + e[n - 1] - 2 * e[n] if n - 1 in e and n + 1 in e else None
                core = core_of(c["positions_bohr"], c["charges"])
                out.append(CaseAnalysis(gas, model, n, terms_of(c), e[n], d2, bool(c["converged"]), core,
                                        shells_of(c["positions_bohr"], core), gaps_mev(c), c.get("wall_seconds"),
                                        bool(c["converged"]) and c.get("convergence_rule") == "three-runs"))
    return out


def series(analysis: Sequence[CaseAnalysis]) -> Dict[Tuple[str, str], List[CaseAnalysis]]:
    out: Dict[Tuple[str, str], List[CaseAnalysis]] = {}
    for a in analysis:
        out.setdefault((a.gas, a.model), []).append(a)
    return out


def magic_numbers(cases: Sequence[CaseAnalysis]) -> List[CaseAnalysis]:
    """Sizes of one series whose Δ₂E is a local maximum of at least a quarter of the series'
    largest: the clusters clearly more stable than both neighbours."""
    d2 = {a.n: a.delta2_ev for a in cases if a.delta2_ev is not None}
    if not d2 or max(d2.values()) <= 0:
        return []
    top = max(d2.values())
    return [a for a in cases if a.n in d2 and d2[a.n] >= 0.25 * top
            and d2[a.n] >= d2.get(a.n - 1, -math.inf) and d2[a.n] >= d2.get(a.n + 1, -math.inf)]


def core_ranges(cases: Sequence[CaseAnalysis]) -> List[Tuple[int, int, str]]:
    """Runs of consecutive N with the same core shape and symmetry: (first N, last N, core)."""
    runs: List[Tuple[int, int, str]] = []
    for a in cases:
        label = f"{a.core.shape} {a.core.symmetry}".strip()
        if runs and runs[-1][2] == label and runs[-1][1] == a.n - 1:
            runs[-1] = (runs[-1][0], a.n, label)
        else:
            runs.append((a.n, a.n, label))
    return runs


def model_changes(cases: Sequence[dict], first: str, second: str) -> List[Tuple[str, int, float, str, str]]:
    """Per gas and N with both models, where the structures differ by more than SAME_STRUCTURE:
    (gas, N, structure change in bohr, core of the first, core of the second)."""
    by = {(c["gas"], c["model"], c["N"]): c for c in cases}
    out = []
    for gas in order([c["gas"] for c in cases], GAS_ORDER):
        for n in sorted(n for g, m, n in by if g == gas and m == first and (gas, second, n) in by):
            a, b = by[gas, first, n], by[gas, second, n]
            change = structure_change(a, b)
            if change > SAME_STRUCTURE:
                cores = [core_of(c["positions_bohr"], c["charges"]) for c in (a, b)]
                out.append((gas, n, change, *(f"{k.shape} {k.symmetry}".strip() for k in cores)))
    return out


def compared_sizes(cases: Sequence[dict], first: str, second: str) -> Dict[str, List[int]]:
    have = {(c["gas"], c["model"], c["N"]) for c in cases}
    out: Dict[str, List[int]] = {}
    for gas in order([c["gas"] for c in cases], GAS_ORDER):
        ns = sorted(n for g, m, n in have if g == gas and m == first and (gas, second, n) in have)
        if ns:
            out[gas] = ns
    return out


def spectrum_of(case: dict):
    """The photoabsorption spectrum of a case's minimum (clusmin.Spectrum): the same full LAPACK
    solve that a search with the spectra switch writes as SPECTRUM_XXX.TXT."""
    import clusmin

    model = clusmin.Model(case["gas"], **switches_of(terms_of(case)))
    return model.spectrum(np.asarray(case["positions_bohr"], dtype=float))


def strongest_line(spectrum) -> Tuple[float, float]:
    """(ΔE in eV, oscillator strength) of the strongest absorption line."""
    absorbing = np.flatnonzero(spectrum.energies > 0)
    k = absorbing[np.argmax(spectrum.strengths[absorbing])]
    return float(spectrum.energies_ev[k]), float(spectrum.strengths[k])


def _span(ns: Sequence[int]) -> str:
    """3, 4, 5, 7 -> 3–5, 7"""
    parts, ns = [], sorted(ns)
    start = prev = None
    for n in ns + [None]:
        if start is not None and (n is None or n != prev + 1):
            parts.append(f"{start}" if start == prev else f"{start}–{prev}")
            start = None
        if n is not None and start is None:
            start = n
        prev = n
    return ", ".join(parts)


def wall_time_fit(cases: Sequence[CaseAnalysis]) -> Optional[Tuple[float, float]]:
    """(a, p) of wall ≈ a · N^p over the converged cases with N ≥ 10 that took at least 10 s."""
    points = [(a.n, a.wall_seconds) for a in cases if a.n >= 10 and a.wall_seconds and a.wall_seconds >= 10]
    if len(points) < 4:
        return None
    n, t = np.log([p[0] for p in points]), np.log([p[1] for p in points])
    p, log_a = np.polyfit(n, t, 1)
    return float(math.exp(log_a)), float(p)


def markdown(cases: Sequence[dict], spectra_model: str = "polarized") -> str:
    """The analysis section of data/global-minima/README.md."""
    analysis = analyse(cases)
    by_series = series(analysis)
    lines = []
    add = lines.append
    add("Written by `scripts/table_analysis.py` from the case files as they stand "
        f"({len(analysis)} cases); run it again after new cases.")
    add("")
    add("### Series")
    add("")
    add("| gas | model | terms | N | converged | by three runs | wall time (h) | wall time at the largest N (s) |")
    add("|---|---|---|---|---|---|---|---|")
    for (gas, model), s in by_series.items():
        done = [a for a in s if a.converged]
        wall = sum(a.wall_seconds or 0.0 for a in s)
        add(f"| {gas} | {model} | {s[-1].terms} | {_span([a.n for a in s])} | {len(done)} of {len(s)}"
            + (f" (not: {_span([a.n for a in s if not a.converged])})" if len(done) < len(s) else "")
            + f" | {sum(a.three_runs for a in s)}"
            + f" | {wall / 3600:.1f} | {s[-1].wall_seconds or 0:.0f} |")
    add("")
    fits = [(k, wall_time_fit(s)) for k, s in by_series.items()]
    fits = [(k, f) for k, f in fits if f]
    if fits:
        add("The wall time of a case grows as a power of N; fitted to the cases with N ≥ 10 and extrapolated "
            "(an estimate, not a measurement):")
        add("")
        add("| gas | model | wall ≈ a · N^p | N = 40 (h) | N = 50 (h) |")
        add("|---|---|---|---|---|")
        for (gas, model), (a, p) in fits:
            add(f"| {gas} | {model} | {a:.3g} · N^{p:.2f} s | {a * 40 ** p / 3600:.1f} | {a * 50 ** p / 3600:.1f} |")
        add("")
    add("### The charged core against N")
    add("")
    add(f"The core is the atoms holding at least {CORE_CHARGE:.0%} of the hole. A linear core is D∞h when its "
        "bonds and the charges of its ends agree (within 0.05 bohr and 0.02), else C∞v.")
    add("")
    for (gas, model), s in by_series.items():
        runs = "; ".join(f"N = {lo}" + (f"–{hi}" if hi > lo else "") + f": {label}" for lo, hi, label in core_ranges(s))
        add(f"- {gas} {model}: {runs}.")
    add("")
    add("### Magic numbers")
    add("")
    add("Sizes whose Δ₂E(N) = E(N+1) + E(N−1) − 2E(N) is a local maximum of at least a quarter of the "
        "series' largest. Interior atoms are those with twelve or more neighbours (closer than "
        f"{NEIGHBOUR_FACTOR} times the median nearest-neighbour distance of the neutral atoms): the centre of an "
        "icosahedron, or "
        "the axis atoms of a polyicosahedron; \"around the core\" counts the neutral atoms touching it.")
    add("")
    add("| gas | model | N | Δ₂E (eV) | core | shells |")
    add("|---|---|---|---|---|---|")
    for (gas, model), s in by_series.items():
        for a in magic_numbers(s):
            add(f"| {gas} | {model} | {a.n} | {a.delta2_ev:.4f} | {a.core.text()} | {a.shell_text()} |")
    add("")
    add("### Where the models change the structure")
    add("")
    add(f"Two models give the same structure at one N when no sorted pair distance differs by more than "
        f"{SAME_STRUCTURE} bohr; listed are the sizes where they differ, with that largest change and the cores.")
    add("")
    for first, second, what in (("dim", "dim_so", "spin–orbit coupling"),
                                ("dim_so", "polarized", "the induced dipoles"),
                                ("polarized", "polarized_n3", "the three-body term")):
        compared = compared_sizes(cases, first, second)
        if not compared:
            continue
        changes = model_changes(cases, first, second)
        add(f"- {what} ({first} → {second}; compared: "
            + "; ".join(f"{g} N = {_span(ns)}" for g, ns in compared.items()) + "): "
            + ("; ".join(f"{g}{n}+ ({c:.1f} bohr; {k1}" + (f" → {k2}" if k2 != k1 else ", the same core") + ")"
                         for g, n, c, k1, k2 in changes) or "no change")
            + ".")
    add("")
    add("### The lowest distinct minima")
    add("")
    add(f"The gaps (meV) from the lowest minimum to the next distinct ones that the runs found; a gap below "
        f"{NEAR_DEGENERATE_MEV:.0f} meV (k_B T at about 116 K) marks an isomer an experiment sees beside the "
        "lowest. Per case: core, shells, gaps.")
    add("")
    for (gas, model), s in by_series.items():
        add(f"#### {gas} {model} ({s[-1].terms})")
        add("")
        add("| N | E (eV) | Δ₂E (eV) | core | shells | next minima (meV) | within 10 meV |")
        add("|---|---|---|---|---|---|---|")
        for a in s:
            d2 = "" if a.delta2_ev is None else f"{a.delta2_ev:.4f}"
            near = sum(1 for g in a.gaps_mev if g < NEAR_DEGENERATE_MEV)
            add(f"| {a.n}{'' if a.converged else ' (not converged)'} | {a.energy_ev:.6f} | {d2} | {a.core.text()} "
                f"| {a.shell_text()} | {a.gaps_text()} | {near} |")
        add("")
    add("### Photoabsorption")
    add("")
    chosen = [c for c in cases if c["model"] == spectra_model]
    if not chosen:
        add(f"No `{spectra_model}` cases yet; the table page plots their spectra against N once they exist.")
    else:
        add(f"The strongest absorption line of each `{spectra_model}` minimum (vertical, from the lowest state; "
            "the table page plots the whole spectra against N):")
        add("")
        add("| gas | N | ΔE (eV) | λ (nm) | f |")
        add("|---|---|---|---|---|")
        gases = order([c["gas"] for c in chosen], GAS_ORDER)
        for c in sorted(chosen, key=lambda c: (gases.index(c["gas"]), c["N"])):
            e, f = strongest_line(spectrum_of(c))
            add(f"| {c['gas']} | {c['N']} | {e:.3f} | {1239.84198 / e:.0f} | {f:.3f} |")
    add("")
    return "\n".join(lines)


BEGIN = "<!-- analysis: written by scripts/table_analysis.py -->"
END = "<!-- end of analysis -->"


def replace_section(readme: str, section: str) -> str:
    """readme with the text between the analysis markers replaced (the markers appended when missing)."""
    block = f"{BEGIN}\n{section.rstrip()}\n{END}"
    if BEGIN in readme and END in readme:
        head, rest = readme.split(BEGIN, 1)
        return head + block + rest.split(END, 1)[1]
    return readme.rstrip() + "\n\n" + block + "\n"
