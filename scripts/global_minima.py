#!/usr/bin/python3
"""Putative global minima of Ar_N+, Kr_N+ and Xe_N+ by basin hopping, case by case.

A case is one gas, one model (dim: every optional term off; dim_so: spin-orbit coupling
only; polarized: spin-orbit coupling and the induced dipole - induced dipole term, damped where
the gas has a damping length; polarized_n3: polarized and the triple-dipole three-body term;
stateIndex 1) and one N. Each case runs basin hopping on the fast engine with at
least two independent seeds (three runs must agree), each seed in a folder of its own under the work folder; the
case is written to OUT/<case>.json once its seeds are done, and the summary tables
OUT/summary.json and OUT/summary.txt are rewritten after every case. A case whose json
exists is skipped, so the command resumes where it stopped; a seed whose run was cut off
restarts from its catalog (start mode 1) under a new seed, so no seed repeats. A case that
did not converge within --max-seeds seeds is given up; a later run with a larger
--max-seeds goes on with new seeds. --neighbours adds short walks from the neighbouring
sizes' lowest minima (an atom taken away or added), and from the other models' minima of the
same size where their cases are done (cross-model walks: one model's minimum is usually
another's), which count among the runs that agree.
A case converged under the older two-seed rule is brought up to the three-run one: the seeds its
file records count as recorded (their folders may be long gone), and only what the rule still
lacks runs. A case is locked while it runs, so jobs whose lists overlap skip it.

    PYTHONPATH=build/python /usr/bin/python3 scripts/global_minima.py --sizes 3-20
    ... --mpi 4 --threads 4          (mpirun -n 4 of the _mpi programs)
    ... --gases Xe --models dim_so --sizes 21-30

Three runs that reach the lowest energy of all within 1e-6 hartree, at least two of them
from random starts (the third may be a neighbour or cross-model walk), make a case "converged": evidence
that the walks found the bottom of the surface, not proof.
"""

from __future__ import annotations

import argparse
import contextlib
import fcntl
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "build" / "python"))

from clusmin import read_catalog  # noqa: E402

GASES = {"Xe": "clusmin_xe", "Kr": "clusmin_kr", "Ar": "clusmin_ar"}
# The optional terms of each model, as clusmin.Model names them; model_switches() fills in the
# rest. The triple-dipole term costs little beside the induced dipoles (at N = 50 it adds about
# 10 ms to a polarized gradient of about 45 ms), so the most complete model has it too.
MODELS = {
    "dim": {},
    "dim_so": {"spin_orbit": True},
    "polarized": {"spin_orbit": True, "induced_dipole": True, "damping": True},
    "polarized_n3": {"spin_orbit": True, "induced_dipole": True, "damping": True, "three_body_order": 1},
}
SEED_OFFSET = {"dim": 0, "dim_so": 5, "polarized": 7, "polarized_n3": 11}   # with 13 per gas: never equal
DAMPED = ("Xe", "Ar")                  # the profiles with a damping length of the ID-ID term
AGREEMENT = 1.0e-6                     # hartree
MAX_SEEDS = 6
# "three-runs": see agreement(); cases written before it carry no rule and needed two seeds.
CONVERGENCE_RULE = "three-runs"
HARTREE_IN_EV = 27.21


def case_name(gas: str, model: str, n: int) -> str:
    return f"{gas}{n:02d}_{model}"


def model_switches(gas: str, model: str) -> dict:
    """Every switch of a model for one gas, as clusmin.Model takes them. Damping is asked for
    only where the profile has a damping length (krypton's ID-ID term is never damped)."""
    s = {"spin_orbit": False, "induced_dipole": False, "damping": False, "three_body_order": 0, **MODELS[model]}
    s["damping"] = s["damping"] and s["induced_dipole"] and gas in DAMPED
    return s


def model_terms(gas: str, model: str) -> str:
    """The terms of a model as the program's model banner (and MINIMA.TXT's title) names them."""
    s = model_switches(gas, model)
    text = "DIM" + (" + SO" if s["spin_orbit"] else "")
    if s["induced_dipole"]:
        text += " + ID-ID" + ("(DAMP)" if s["damping"] else "")
    if s["three_body_order"]:
        text += " + N3" + {1: "(DDD)", 2: "(DDQ)", 3: "(DQQ)"}.get(s["three_body_order"], "(???)")
    return text


# From this size on the walks leave out the spin-free start relaxation and the filing window:
# at Xe50+ SO their runs settled in funnels 24-43 meV above the table's minimum (0 of 5 seeds
# reached it) where runs without them reached it or came within 2.5 meV (6 of 9).
LARGE_N = 40
# From this size on the window comes back, judged on quenches loosened only to 1e-5
# hartree/bohr, where a loose energy lies close to the polished one: at Xe50+ SO a run took 0.60
# CPU seconds a quench against about 1.35 without the window, and four of eight full seeds
# reached the table's minimum (one of twelve without it).
WINDOW_AGAIN_N = 44
# From this size on every second seed from random starts (the even ones) draws its starts on the
# sites of a Mackay icosahedron (hopping.ini startLattice icosahedral), the others in the box as
# before: at Xe50+ and Kr50+ SO the minimum is that lattice with a few sites empty, and seeds from
# it reached it in 9 of 14 (from the box 5 of 16). Half the seeds stay in the box, so a minimum
# off the lattice is looked for as before.
LATTICE_N = 46
# From this size on a mutation may also turn the hole's core and seat an atom in one move
# (coreTurnMove): at Xe50+ SO the funnel 2.7 meV above the minimum is those two moves away.
# Seeds started on the lattice with it reached the minimum in 8 of 8 (after 613-3609 quenches),
# without it in 7 of 12; from the box in 1 of 2, where 4 of 10 without it.
TURN_N = 46


def settings_for(n: int) -> dict:
    """Walkers, steps, box and the keyword lines by size; written beside the results of every case."""
    # hopping.ini keyword lines: the population search, moves and cheaper quenches of
    # examples/global_search (a restart near the run's lowest minimum held walkers in
    # Xe26+'s trap: not used)
    # kramersPairs: the same levels and residual for a fifth less CPU a quench at Xe50+ SO (cases
    # recorded before it keep their settings).
    keywords = {"reseatMove": 0.2, "displaceMove": 0.6, "coreMove": 0.1, "surfaceMove": 0.1,
                "lbfgsMemory": 32, "hessian": "analytic", "quenchTolerance": 1.0e-4,
                "fileWindow": 0.1, "preRelax": "spinFree", "kramersPairs": "T",
                "method": "population", "populationSize": 10, "mutationShare": 0.1}
    if n >= LARGE_N:
        del keywords["fileWindow"], keywords["preRelax"]
    if n >= WINDOW_AGAIN_N:
        keywords["quenchTolerance"] = 1.0e-5
        keywords["fileWindow"] = 0.1
    if n >= TURN_N:
        keywords["coreTurnMove"] = 0.3
    lattice = {"lattice_seeds": "even"} if n >= LATTICE_N else {}
    return {
        "walkers": 8,
        "steps_per_walker": min(600, 60 + 12 * n),
        "temperature_K": 30.0,
        "step_size_bohr": 1.0,
        "acceptance_target": 0.5,
        "box_bohr": round(6.0 + 4.0 * n ** (1.0 / 3.0), 1),
        "force_tolerance": 1.0e-6,
        "neighbour_steps_per_walker": 20,
        "hopping_keywords": keywords,
        **lattice,
    }


def lattice_seed(settings: dict, index: int) -> bool:
    """Whether random-start seed `index` of a case draws its starts on the icosahedral lattice."""
    return settings.get("lattice_seeds") == "even" and index % 2 == 0


def case_settings(n: int, before: dict | None) -> dict:
    """The settings of a case's new runs. A converged case run again (a new neighbour) keeps
    those its file records, so that all its runs share them; a case that did not converge runs
    its new seeds with today's, which are what the table's searches have since learnt (the
    record's seeds still count, and earlier_settings() keeps what they ran with)."""
    if before and "settings" in before and before.get("converged"):
        kept = {**settings_for(n), **before["settings"]}
        if "lattice_seeds" not in before["settings"]:   # its seeds all started in the box
            kept.pop("lattice_seeds", None)
        return kept
    return settings_for(n)


def earlier_settings(before: dict | None, settings: dict) -> list:
    """The settings of a case's earlier runs that differ from those of its new runs (a record
    that only lacks keys added to the settings since does not, unless the missing key is the
    lattice rule: its seeds then all started in the box)."""
    if not before:
        return []
    earlier = list(before.get("earlier_settings", []))
    if "settings" in before and before["settings"] not in earlier:
        earlier.append(before["settings"])
    same = lambda s: {**settings, **s} == settings and ("lattice_seeds" in s) == ("lattice_seeds" in settings)
    return [s for s in earlier if not same(s)]


def seeds_on_the_lattice(folders: dict, before: dict | None) -> list:
    """The indices of a case's random-start seeds that drew their starts on the lattice: from
    each seed folder's hopping.ini, and from the case file for seeds whose folders are gone."""
    recorded = set(before.get("lattice_seed_indices", [])) if before else set()
    ran = {k for k, folder in folders.items() if (folder / "hopping.ini").exists()
           and "\nstartLattice icosahedral\n" in (folder / "hopping.ini").read_text()}
    return sorted((recorded - set(folders)) | ran)


def write_settings(folder: Path, gas: str, model: str, n: int, seed: int, start_mode: int,
                   start_file: str = "MINIMA.TXT", steps: int | None = None, seed_catalog: str | None = None,
                   settings: dict | None = None, lattice: bool = False) -> None:
    s = settings if settings is not None else settings_for(n)
    steps = s["steps_per_walker"] if steps is None else steps
    m = model_switches(gas, model)
    logical = lambda v: "T" if v else "F"
    files = {
        "global.ini": f"{n}\n{s['box_bohr']}\n",
        "hamilton.ini": f"{logical(m['induced_dipole'])}\n{logical(m['three_body_order'])}\n"
                        f"{logical(m['spin_orbit'])}\nF\nF\n",
        "triatom.ini": f"{logical(m['damping'])}\n{max(1, m['three_body_order'])}\n",
        "pes.ini": "1\nF\nF\n",
        "gradmtd.ini": "1\nF\n0.128\n5.0e-4\n5.0e-5\n",
        "path.ini": "F\n0\nF\n",
        "darudiv.ini": f"{seed}\n{s['walkers']}\n5000\nF\n{start_mode}\n{start_file}\n0.5\n",
        "engine.ini": f"1\n{s['force_tolerance']}\n2000\n1.0E-4\n",
        "hopping.ini": f"T\n{steps}\n{s['temperature_K']}\n{s['step_size_bohr']}\n"
                       f"{s['acceptance_target']}\n" + "".join(f"{k} {v}\n" for k, v in s["hopping_keywords"].items())
                       + (f"seedCatalog {seed_catalog}\n" if seed_catalog else "")
                       + ("startLattice icosahedral\n" if lattice else ""),
    }
    for name, text in files.items():
        (folder / name).write_text(text)


def seeds_at_once(args, settings: dict) -> int:
    """Runs of one case made side by side. A population or a walk keeps at most one thread per
    walker busy, so --threads well above the walkers is shared between independent runs (each
    run's bytes do not depend on its threads). One at a time under MPI."""
    if args.mpi > 1:
        return 1
    return max(1, round(args.threads / settings["walkers"]))


def run_seeds(folders: list, program: Path, args) -> None:
    """Runs the programs of the folders side by side, --threads split between them."""
    count = len(folders)
    threads = [args.threads // count + (1 if k < args.threads % count else 0) for k in range(count)]
    started = time.time()
    running = []
    try:
        for folder, t in zip(folders, threads):
            command = [str(program), "--threads", str(t)]
            if args.mpi > 1:
                command = ["mpirun", "--oversubscribe", "--bind-to", "none", "-n", str(args.mpi),
                           str(program) + "_mpi", "--threads", str(t)]
            out = open(folder / "console.txt", "w")
            running.append((subprocess.Popen(command, cwd=folder, stdout=out, stderr=subprocess.STDOUT,
                                             stdin=subprocess.DEVNULL), out))
        failed = [process for process, _ in running if process.wait() != 0]
    finally:
        for process, out in running:
            if process.poll() is None:
                process.kill()
                process.wait()
            out.close()
    # Kept beside the case's runs until the case file is written: a job stopped before then
    # leaves the time of the runs it finished to the job that completes the case.
    pending = folders[0].parent / PENDING_SECONDS
    earlier = float(pending.read_text()) if pending.exists() else 0.0
    pending.write_text(f"{earlier + time.time() - started:.1f}\n")
    if failed:
        raise subprocess.CalledProcessError(failed[0].returncode, failed[0].args)


# Seconds of the finished runs of a case whose file is not written yet (in its work folder).
PENDING_SECONDS = "wall_seconds_pending"


def finished(folder: Path) -> bool:
    console = folder / "console.txt"
    return console.exists() and "LOOK TO FILES" in console.read_text()


def walker_history(folder: Path) -> list:
    lines = (folder / "HOPPING.TXT").read_text().splitlines()[3:] if (folder / "HOPPING.TXT").exists() else []
    rows = []
    for line in lines:
        walker, step, quench, energy, accepted, lowest = line.split()
        rows.append((int(walker), int(step), int(quench), None if energy == "NONE" else float(energy)))
    return rows


def smallest_vibrational(minimum) -> float | None:
    h = minimum.hessian_eigenvalues
    if h is None:
        return None
    n = len(minimum.positions)
    moments = sorted(minimum.moments)
    rigid = 5 if moments[0] < 0.001 * moments[1] else 6
    vibrational = h[: max(0, 3 * n - rigid)]
    return float(min(vibrational)) if len(vibrational) else None


def core_size(charges) -> int:
    """Atoms holding at least 10 % of the charge: the charged core."""
    return int(sum(1 for q in charges if q >= 0.10))


def shape(moments) -> str:
    a, b, c = sorted(moments)
    if a < 0.001 * b:
        return "linear"
    if c - a < 0.02 * c:
        return "spherical top"
    if b - a < 0.02 * c:
        return "oblate" if c > b else "symmetric top"
    if c - b < 0.02 * c:
        return "prolate"
    return "asymmetric"


def write_seed_catalog(path: Path, gas: str, model: str, minima: list) -> None:
    """Minima (dicts with E0_eV, positions_bohr and charges), lowest first, as a catalog in the
    MINIMA.TXT layout: the seedCatalog of hopping.ini, from which the program makes the
    walkers' starts."""
    n = len(minima[0]["positions_bohr"])
    label = model_terms(gas, model)
    lines = [f" LOCAL MINIMA OF ENERGY FOR {gas}{n:2d}+ {label}", " " + "-" * 62,
             " NUMBER OF MINIMA  NUMBER OF FINDS", f"  {len(minima):7d}             {len(minima):7d}"]
    for k, m in enumerate(minima, start=1):
        lines += ["", f"{k:3d}. MINIMUM (FOUND    1 -TIMES):", "   E0(eV)       Jxx          Jyy          Jzz",
                  f" {m['E0_eV']:.12E}  0.0  0.0  0.0", "", " MINIMAL CONFIGURATION",
                  "      X          Y          Z         Q[%]"]
        lines += [f"  {a:.17E}  {b:.17E}  {c:.17E}  {100.0 * q:.6f}"
                  for (a, b, c), q in zip(m["positions_bohr"], m["charges"])]
    path.write_text("\n".join(lines) + "\n")


def case_minima(case: dict) -> list:
    """A case's lowest minimum, then the other distinct low minima its file keeps geometries of."""
    lowest = {k: case[k] for k in ("E0_eV", "positions_bohr", "charges")}
    others = [m for m in case.get("lowest_distinct_minima", [])
              if abs(m["E0_eV"] - case["E0_eV"]) >= AGREEMENT * HARTREE_IN_EV]
    return [lowest] + others


def agreement(random_start_lows: list, neighbour_lows: list, recorded_lowest: float | None = None) -> bool:
    """Three runs reach the lowest energy of all within AGREEMENT, at least two of them from
    random starts: those two are independent of each other and of the neighbouring sizes.
    recorded_lowest is the case file's minimum from runs whose folders are gone: the bar, not a run."""
    everything = random_start_lows + neighbour_lows
    if not everything:
        return False
    best = min(everything + ([recorded_lowest] if recorded_lowest is not None else []))
    random_agree = sum(1 for e in random_start_lows if e - best < AGREEMENT)
    neighbour_agree = sum(1 for e in neighbour_lows if e - best < AGREEMENT)
    return random_agree >= 2 and random_agree + neighbour_agree >= 3


def seed_for(gas: str, model: str, n: int, index: int) -> int:
    """A different seed for every case and every run of it: seeds never repeat."""
    return 7919 * index + 104729 * n + {"Xe": 1, "Kr": 2, "Ar": 3}[gas] * 13 + SEED_OFFSET[model]


def seeded_walks(model: str, n: int) -> list:
    """The short walks of a case with --neighbours, as (folder, source model, source N, seed
    index): from each neighbour's lowest minimum (N-1 and N+1), an atom added or taken away
    by the program, the growth and etching moves that a walk from random starts can miss; and
    from each other model's lowest minimum of the same N, as it is (cross-model walks):
    quenched on this surface, the DIM minimum is the spin-orbit one in most cases, and the
    induced dipoles' minimum with and without the three-body term."""
    neighbours = [(f"neighbour_{m}", model, m, 100 + m) for m in (n - 1, n + 1) if m >= 3]
    others = [(f"model_{other}", other, n, 200 + k) for k, other in enumerate(MODELS) if other != model]
    return neighbours + others


def run_seeded_walks(gas: str, model: str, n: int, args, work: Path, program: Path, settings: dict) -> list:
    """Runs the seeded walks whose source case is done (a seedCatalog of its lowest minimum).
    Returns the folders run."""
    folders, due = [], []
    for name, source_model, m, index in seeded_walks(model, n):
        source = Path(args.out) / (case_name(gas, source_model, m) + ".json")
        folder = work / name
        if not source.exists():
            continue
        folders.append(folder)
        if finished(folder):
            continue
        folder.mkdir(exist_ok=True)
        for stale in folder.glob("MIN*"):
            stale.unlink()
        # A neighbour's lowest minimum on every growth site or etched atom; another model's
        # distinct low minima, one to a walker.
        case = json.loads(source.read_text())
        write_seed_catalog(folder / "SEED.TXT", gas, source_model,
                           case_minima(case) if source_model != model else [case])
        write_settings(folder, gas, model, n, seed_for(gas, model, n, index), 0,
                       steps=settings["neighbour_steps_per_walker"], seed_catalog="SEED.TXT", settings=settings)
        due.append(folder)
    at_once = seeds_at_once(args, settings)
    for k in range(0, len(due), at_once):
        run_seeds(due[k:k + at_once], program, args)
    return folders


def run_case(gas: str, model: str, n: int, args, before: dict | None = None) -> dict:
    """Runs a case until its runs agree or --max-seeds. before is the case file of an earlier
    pass: a random-start seed it records whose folder is gone (a case converged under the older
    two-seed rule, its scratch long removed) counts with its recorded lowest energy instead of
    running again, and the record's minimum stays the answer unless a run goes lower."""
    name = case_name(gas, model, n)
    work = Path(args.work) / name
    work.mkdir(parents=True, exist_ok=True)
    program = Path(args.bin) / GASES[gas]
    started = time.time()
    pending = work / PENDING_SECONDS
    earlier_jobs = float(pending.read_text()) if pending.exists() else 0.0
    settings = case_settings(n, before)
    # The neighbour walks are short: they run first and set the bar the random starts must reach.
    neighbours = run_seeded_walks(gas, model, n, args, work, program, settings) if args.neighbours else []
    lowest_per_neighbour = {}
    for folder in neighbours:
        minima = read_catalog(folder)
        if minima:
            lowest_per_neighbour[folder.name] = minima[0].energy
    recorded = {}
    if before:
        for k, e in enumerate(before["lowest_per_seed_hartree"], start=1):
            if not (work / f"seed_{k}").exists():
                recorded[k] = e
    recorded_lowest = before["E0_hartree"] if recorded else None
    lowest_per_seed = {}
    seed_index = 0
    while True:
        seed_index += 1
        folder = work / f"seed_{seed_index}"
        if seed_index in recorded:
            if recorded[seed_index] is not None:
                lowest_per_seed[seed_index] = recorded[seed_index]
            agreed = agreement(list(lowest_per_seed.values()), list(lowest_per_neighbour.values()), recorded_lowest)
            if agreed and seed_index >= max(recorded):
                break
            continue
        if not finished(folder):
            # With threads to spare the next seeds the rule may need run beside this one; a
            # seed run so counts like one run after it (see ran_before).
            batch = [seed_index] + [k for k in range(seed_index + 1, seed_index + seeds_at_once(args, settings))
                                    if k not in recorded and k <= args.max_seeds
                                    and not finished(work / f"seed_{k}")]
            for k in batch:
                seed_folder = work / f"seed_{k}"
                seed_folder.mkdir(exist_ok=True)
                resumed = (seed_folder / "MINIMA.TXT").exists()
                write_settings(seed_folder, gas, model, n, seed_for(gas, model, n, k) + (500009 if resumed else 0),
                               1 if resumed else 0, settings=settings, lattice=lattice_seed(settings, k))
            run_seeds([work / f"seed_{k}" for k in batch], program, args)
        minima = read_catalog(folder)
        if minima:
            lowest_per_seed[seed_index] = minima[0].energy
        ran_before = finished(work / f"seed_{seed_index + 1}")
        agreed = agreement(list(lowest_per_seed.values()), list(lowest_per_neighbour.values()), recorded_lowest)
        if (agreed or seed_index >= args.max_seeds) and not ran_before:
            break
    runs = [work / f"seed_{k}" for k in range(1, seed_index + 1) if k not in recorded]
    # The lowest minimum over all seeds, and every seed's view of it.
    best = None
    walkers_reached, quenches_to_reach, finds = 0, [], 0
    lowest_distinct = []   # (hartree, eV, the minimum as the case file keeps it or None)
    for folder in runs + neighbours:
        minima = read_catalog(folder)
        if minima and (best is None or minima[0].energy < best[1].energy):
            best = (folder, minima[0])
        lowest_distinct.extend((m.energy, m.energy_ev, {"E0_eV": m.energy_ev, "positions_bohr": m.positions.tolist(),
                                                        "charges": m.charges.tolist()}) for m in minima[:5])
    # The record's answer stands unless a run went lower; its walkers' statistics count when
    # the answer is the same minimum.
    from_record = recorded_lowest is not None and (best is None or recorded_lowest < best[1].energy)
    target = recorded_lowest if from_record else best[1].energy
    if recorded:
        kept = {m["E0_eV"]: m for m in before.get("lowest_distinct_minima", [])}
        lowest_distinct.extend((e / HARTREE_IN_EV, e, kept.get(e)) for e in before["lowest_distinct_eV"])
        if abs(recorded_lowest - target) < AGREEMENT:
            walkers_reached += before["walkers_reached"]
            quenches_to_reach.extend(before["quenches_to_first_reach"])
            finds += before["finds"]
    for folder in runs + neighbours:
        for m in read_catalog(folder):
            if abs(m.energy - target) < AGREEMENT:
                finds += m.finds
        first = {}
        for walker, step, quench, energy in walker_history(folder):
            if energy is not None and energy / HARTREE_IN_EV < target + AGREEMENT and walker not in first:
                first[walker] = step + 1
        walkers_reached += len(first)
        quenches_to_reach.extend(sorted(first.values()))
    distinct = []
    for e in sorted(lowest_distinct, key=lambda d: (d[0], d[2] is None)):
        if all(abs(e[0] - d[0]) >= AGREEMENT for d in distinct):
            distinct.append(e)
    keys = ("E0_eV", "E0_hartree", "positions_bohr", "charges", "moments_bohr2", "smallest_vibrational_eigenvalue",
            "core_size", "shape")
    if from_record:
        minimum = {k: before[k] for k in keys}
    else:
        m = best[1]
        minimum = dict(zip(keys, (m.energy_ev, m.energy, m.positions.tolist(), m.charges.tolist(), m.moments.tolist(),
                                  smallest_vibrational(m), core_size(m.charges), shape(m.moments))))
    fresh_walkers = settings["walkers"] * (len(runs) + len(neighbours))
    version = subprocess.run([str(program), "--version"], capture_output=True, text=True).stdout.strip()
    result = {
        "gas": gas, "model": model, "terms": model_terms(gas, model), "N": n, **minimum,
        "finds": finds, "walkers_reached": walkers_reached,
        "walkers_run": fresh_walkers + (before["walkers_run"] if recorded else 0),
        "quenches_to_first_reach": quenches_to_reach,
        "seeds": seed_index, "lowest_per_seed_hartree": [lowest_per_seed.get(k) for k in range(1, seed_index + 1)],
        "lattice_seed_indices": seeds_on_the_lattice({k: work / f"seed_{k}" for k in range(1, seed_index + 1)
                                                      if k not in recorded}, before),
        **({"seeds_from_record": sorted(recorded)} if recorded else {}),
        "neighbour_seeded_hartree": lowest_per_neighbour,
        "neighbours_from": [int(f.name.split("_")[1]) for f in neighbours if f.name.startswith("neighbour_")],
        "models_from": [f.name.removeprefix("model_") for f in neighbours if f.name.startswith("model_")],
        "converged": agreed,
        "convergence_rule": CONVERGENCE_RULE,
        "lowest_distinct_eV": [d[1] for d in distinct[:5]],
        "lowest_distinct_minima": [d[2] for d in distinct[:5] if d[2] is not None],
        "settings": settings,
        **({"earlier_settings": earlier} if (earlier := earlier_settings(before, settings)) else {}),
        "program": version,
        "wall_seconds": round(earlier_jobs + time.time() - started, 1),
    }
    pending.unlink(missing_ok=True)
    return result


def case_files(out: Path) -> list:
    return [p for p in sorted(out.glob("*.json")) if p.name != "summary.json"]


def write_text_atomically(path: Path, text: str) -> None:
    """Written under a name of this process and renamed into place: several jobs of one table
    (a job array over gases and models) rewrite the summary, and a reader never sees half of it."""
    temporary = path.with_name(f"{path.name}.{os.getpid()}.tmp")
    temporary.write_text(text)
    os.replace(temporary, path)


def write_summary(out: Path) -> None:
    cases = [json.loads(p.read_text()) for p in case_files(out)]
    known = [m for m in MODELS if any(c["model"] == m for c in cases)]
    table = []
    for gas in GASES:
        for model in known:
            series = {c["N"]: c for c in cases if c["gas"] == gas and c["model"] == model}
            for n in sorted(series):
                e = series[n]["E0_eV"]
                d1 = e - series[n - 1]["E0_eV"] if n - 1 in series else None
                d2 = series[n + 1]["E0_eV"] + series[n - 1]["E0_eV"] - 2 * e if n - 1 in series and n + 1 in series else None
                c = series[n]
                table.append({
                    "gas": gas, "model": model, "terms": c.get("terms", model_terms(gas, model)),
                    "N": n, "E_eV": e, "dE_eV": d1, "d2E_eV": d2,
                    "label": f"core {c['core_size']}, {n - c['core_size']} neutral, {c['shape']}",
                    "converged": c["converged"],
                })
    write_text_atomically(out / "summary.json", json.dumps(table, indent=1) + "\n")
    terms = []
    for model in known:
        named = {g: model_terms(g, model) for g in GASES}
        common = max(named.values(), key=list(named.values()).count)   # the first of the most
        others = [f"{g}: {t}" for g, t in named.items() if t != common]
        terms.append(f"{model} = {common}" + (f" ({', '.join(others)})" if others else ""))
    lines = [
        "Putative global minima (basin hopping, fast engine); E in eV, zero = N separated atoms",
        "dE(N) = E(N) - E(N-1), d2E(N) = E(N+1) + E(N-1) - 2E(N); core = atoms with >= 10 % of the charge",
        "terms: " + "; ".join(terms),
        f"{'gas':3} {'model':9} {'N':>3} {'E(eV)':>16} {'dE(eV)':>12} {'d2E(eV)':>12}  conv  structure",
    ]
    fmt = lambda v: f"{v:12.6f}" if v is not None else f"{'':12}"
    for r in table:
        lines.append(f"{r['gas']:3} {r['model']:9} {r['N']:3d} {r['E_eV']:16.9f} {fmt(r['dE_eV'])} {fmt(r['d2E_eV'])}"
                     f"  {'yes ' if r['converged'] else 'NO  '}  {r['label']}")
    write_text_atomically(out / "summary.txt", "\n".join(lines) + "\n")


def sizes(text: str) -> list:
    lo, _, hi = text.partition("-")
    return list(range(int(lo), int(hi or lo) + 1))


def case_due(target: Path, gas: str, model: str, n: int, args) -> tuple[bool, dict | None]:
    """Whether the case still has runs to make, and its earlier case file (None when there is none)."""
    before = json.loads(target.read_text()) if target.exists() else None
    out = target.parent
    neighbours_due = args.neighbours and before and any(
        (out / (case_name(gas, model, m) + ".json")).exists()
        and m not in before.get("neighbours_from", []) for m in (n - 1, n + 1) if m >= 3)
    # Cases written before the cross-model walks record none; every one of them was checked by
    # quenching the other models' minima on its surface, and none went lower.
    models_due = args.neighbours and before and "models_from" in before and any(
        (out / (case_name(gas, other, n) + ".json")).exists() and other not in before["models_from"]
        for other in MODELS if other != model)
    neighbours_due = neighbours_due or models_due
    # A case converged under the older two-seed rule is brought up to the current one.
    done = before and before.get("convergence_rule") == CONVERGENCE_RULE and (
        before["converged"] or before["seeds"] >= args.max_seeds)
    return not (done and not neighbours_due), before


@contextlib.contextmanager
def case_lock(work: Path, name: str):
    """Held while a case runs: jobs that share a work folder (two table jobs whose lists
    overlap) never run one case at once. Yields whether this job holds it."""
    work.mkdir(parents=True, exist_ok=True)
    with open(work / f"{name}.lock", "w") as handle:
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            yield False
            return
        yield True


def run_if_due(gas: str, model: str, n: int, args, out: Path) -> None:
    """Runs one case if it still has runs to make, and writes its file and the summary."""
    target = out / (case_name(gas, model, n) + ".json")
    if not case_due(target, gas, model, n, args)[0]:
        return
    with case_lock(Path(args.work), case_name(gas, model, n)) as held:
        if not held:
            print(f"{target.name}: running in another job, skipped", flush=True)
            return
        due, before = case_due(target, gas, model, n, args)   # that job may have finished it
        if not due:
            return
        result = run_case(gas, model, n, args, before)
        if before:   # seeds 1 .. before["seeds"] were run and timed before
            result["wall_seconds"] = round(result["wall_seconds"] + before["wall_seconds"], 1)
        temporary = target.with_suffix(".json.tmp")
        temporary.write_text(json.dumps(result, indent=1) + "\n")
        os.replace(temporary, target)   # a finished case is never half written
        write_summary(out)
        print(f"{target.name}: E0 {result['E0_eV']:.9f} eV, {result['seeds']} seeds, "
              f"{'converged' if result['converged'] else 'NOT converged'}, {result['wall_seconds']} s",
              flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--gases", nargs="+", default=list(GASES), choices=list(GASES))
    parser.add_argument("--models", nargs="+", default=list(MODELS), choices=list(MODELS))
    parser.add_argument("--sizes", default="3-50", help="N range, e.g. 3-20")
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--mpi", type=int, default=1, help="ranks; more than 1 runs the _mpi programs under mpirun")
    parser.add_argument("--bin", default=str(ROOT / "build"), help="folder of the programs")
    parser.add_argument("--work", default=str(ROOT / "scratch" / "global-minima"), help="seed folders")
    parser.add_argument("--out", default=str(ROOT / "data" / "global-minima"))
    parser.add_argument("--max-seeds", type=int, default=MAX_SEEDS,
                        help="seeds before a case that does not converge is given up; a case given up "
                             "with fewer seeds runs on with new ones")
    parser.add_argument("--neighbours", action="store_true",
                        help="also hop from the N-1 and N+1 cases' lowest minima, an atom added or taken "
                             "away; cases already written are redone with them")
    parser.add_argument("--summary-only", action="store_true",
                        help="only rewrite summary.json and summary.txt from the case files (after a job array)")
    args = parser.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    if args.summary_only:
        write_summary(out)
        return 0
    wanted = sizes(args.sizes)
    for n in wanted:
        for gas in args.gases:
            for model in args.models:
                run_if_due(gas, model, n, args, out)
        if args.neighbours:
            # What N has just written makes N - 1 due for its etching walk and the models of N
            # due for their cross-model walks: one pass leaves no case short of a walk.
            for m in (n, n - 1):
                if m not in wanted:
                    continue
                for gas in args.gases:
                    for model in args.models:
                        run_if_due(gas, model, m, args, out)
    write_summary(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
