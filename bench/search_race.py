#!/usr/bin/python3
"""Race of our basin hopping against the alternative a user writes in thirty lines.

For every case (gas, model, N) and seed it runs, one after the other on the same cores:

  clusmin  one run of clusmin_<gas> --threads T from random starts, with the settings of a
           settings folder (default examples/global_search, else examples/xe13_so_hopping);
           only N and the box (global.ini), the model terms (hamilton.ini) and the seed
           (darudiv.ini) are set here. Its console is read live through a pipe: every
           " WALKER ... STEP ..." line is one filed quench, timestamped on arrival.
  scipy    T processes, each one scipy.optimize.basinhopping walker (L-BFGS-B with the
           analytic gradient of clusmin.Model, 30 K, step size 1 bohr, random start in the same
           box), independent seeds.

Each side runs until it first reaches the case's target within 1e-6 hartree, or until the
budget (wall seconds per case, seed and side) ends. The target is E0 of
data/global-minima/<Gas><NN>_<model>.json where the table has the case; otherwise both sides
run the whole budget and the target is the best energy either side found over all seeds of
the case, its first reach taken from the recorded improvements afterwards.

A side's quenches to first reach: for clusmin the quench lines filed up to the reaching line;
for scipy the quenches all processes had finished by the moment the earliest of them reached
(counted exactly from every process's quench end times). Wall times start just before the
program or the processes are started. CPU seconds per quench: the child's CPU time from
getrusage over the whole run divided by its quench lines (clusmin), the walkers' own CPU
time divided by their quenches (scipy).

    PYTHONPATH=build/python /usr/bin/python3 bench/search_race.py --threads 6
    PYTHONPATH=build/python /usr/bin/python3 bench/search_race.py --cases Ar19:dim --seeds 3 --budget 60

A case may give its box: Xe38:dim:17.5 (bohr); without it the box is that of
scripts/global_minima.py, 6 + 4 N^(1/3) bohr. Run by hand, not part of the test suite; the
machine's load average is printed and kept in the json, since other jobs slow both sides.
"""

from __future__ import annotations

import os

# One thread per walker process: set before numpy loads its BLAS.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_name, "1")

import argparse  # noqa: E402
import bisect  # noqa: E402
import json  # noqa: E402
import multiprocessing  # noqa: E402
import queue  # noqa: E402
import re  # noqa: E402
import resource  # noqa: E402
import shutil  # noqa: E402
import signal  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
from pathlib import Path  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
PROGRAMS = {"Xe": "clusmin_xe", "Kr": "clusmin_kr", "Ar": "clusmin_ar"}
SPIN_ORBIT = {"dim": False, "dim_so": True}
DEFAULT_CASES = "Ar19:dim,Xe26:dim_so,Xe38:dim,Xe50:dim_so"
HARTREE_IN_EV = 27.21                  # as the programs print eV
BOLTZMANN_HARTREE = 3.166811563455546e-6
TOLERANCE = 1.0e-6                     # hartree: "reached" means within this of the target
TEMPERATURE_K = 30.0
STEP_SIZE_BOHR = 1.0

WALKER_LINE = re.compile(r"^ WALKER\s+(\d+) STEP\s+(\d+) E\(eV\)=\s*(\S+) (ACCEPTED|REJECTED) LOWEST")


class Case:
    def __init__(self, text: str):
        parts = text.split(":")
        if len(parts) not in (2, 3):
            raise SystemExit(f"case {text!r}: expected GasN:model[:box], e.g. Ar19:dim")
        match = re.fullmatch(r"([A-Z][a-z])(\d+)", parts[0])
        if not match or match.group(1) not in PROGRAMS or parts[1] not in SPIN_ORBIT:
            raise SystemExit(f"case {text!r}: gas one of {sorted(PROGRAMS)}, model one of {sorted(SPIN_ORBIT)}")
        self.gas, self.n, self.model = match.group(1), int(match.group(2)), parts[1]
        self.box = float(parts[2]) if len(parts) == 3 else round(6.0 + 4.0 * self.n ** (1.0 / 3.0), 1)
        self.name = f"{self.gas}{self.n:02d}_{self.model}"

    def table_energy(self) -> float | None:
        path = ROOT / "data" / "global-minima" / f"{self.name}.json"
        return json.loads(path.read_text())["E0_hartree"] if path.exists() else None


def load_average() -> list:
    return [round(x, 2) for x in os.getloadavg()]


# ---------------------------------------------------------------- our side

def set_first_tokens(path: Path, values: list) -> None:
    """Replace the value at the start of the first lines of a settings file, keep the comments."""
    lines = path.read_text().splitlines()
    while len(lines) < len(values):
        lines.append("")
    for i, value in enumerate(values):
        rest = lines[i].split(None, 1)
        comment = rest[1] if len(rest) == 2 else ""
        lines[i] = f"{str(value):<10} {comment}".rstrip()
    path.write_text("\n".join(lines) + "\n")


def prepare_folder(settings: Path, folder: Path, case: Case, seed: int) -> None:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for f in settings.glob("*.ini"):
        shutil.copy(f, folder / f.name)
    set_first_tokens(folder / "global.ini", [case.n, case.box])
    spin_orbit = "T" if SPIN_ORBIT[case.model] else "F"
    set_first_tokens(folder / "hamilton.ini", ["F", "F", spin_orbit, "F", "F"])
    set_first_tokens(folder / "darudiv.ini", [seed])


def run_ours(program: Path, folder: Path, threads: int, budget: float, target_ev: float | None) -> dict:
    """One program run; stops it (SIGTERM) at the first quench line at or below target_ev."""
    improvements = []          # (seconds, quenches so far, E in eV) at every new lowest
    state = {"quenches": 0, "best": float("inf"), "reach": None, "eof": False}
    done = threading.Event()
    usage0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    load0 = load_average()
    t0 = time.monotonic()
    with open(folder / "stderr.txt", "wb") as err, open(folder / "console.txt", "wb") as log:
        child = subprocess.Popen([str(program), "--threads", str(threads)], cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=err)

        def read() -> None:
            for raw in child.stdout:
                now = time.monotonic() - t0
                log.write(raw)
                match = WALKER_LINE.match(raw.decode(errors="replace"))
                if not match:
                    continue
                state["quenches"] += 1
                # Lines drained after the budget count for CPU per quench, not as finds.
                if match.group(3) == "NONE" or now > budget:
                    continue
                energy = float(match.group(3))
                if energy < state["best"]:
                    state["best"] = energy
                    improvements.append((round(now, 4), state["quenches"], energy))
                if target_ev is not None and state["reach"] is None and energy <= target_ev:
                    state["reach"] = (round(now, 4), state["quenches"])
                    done.set()
            state["eof"] = True
            done.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        done.wait(budget)
        # The console closes just before the program exits: then it finished its walks.
        ended_by_itself = state["eof"] and state["reach"] is None
        if not state["eof"] and child.poll() is None:
            child.send_signal(signal.SIGTERM)
        try:
            child.wait(timeout=120)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        reader.join()
    wall = time.monotonic() - t0
    usage1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (usage1.ru_utime - usage0.ru_utime) + (usage1.ru_stime - usage0.ru_stime)
    if child.returncode not in (0, 130, -signal.SIGTERM, -signal.SIGKILL):
        raise SystemExit(f"{program.name} in {folder} ended with status {child.returncode}: "
                         f"{(folder / 'stderr.txt').read_text().strip()}")
    return {
        "reach": state["reach"],
        "quenches_total": state["quenches"],
        "best_eV": state["best"] if improvements else None,
        "improvements": improvements,
        "wall_s": round(wall, 3),
        "cpu_s": round(cpu, 3),
        "cpu_s_per_quench": cpu / state["quenches"] if state["quenches"] else None,
        "ended_by_itself": ended_by_itself,
        "exit_status": child.returncode,
        "load_average_before": load0,
        "load_average_after": load_average(),
    }


# ---------------------------------------------------------------- the alternative

class _Stop(Exception):
    pass


def scipy_walker(gas: str, spin_orbit: bool, n: int, box: float, seed: int, index: int, t0: float,
                 deadline: float, target: float | None, reached, results) -> None:
    """One basinhopping walker; reports its quench end times and improvements."""
    import numpy as np
    from scipy.optimize import basinhopping, minimize

    import clusmin

    model = clusmin.Model(gas, spin_orbit=spin_orbit)
    rng = np.random.default_rng([seed, index])
    times, improvements = [], []
    best = [float("inf")]
    reach = [None]
    cpu0 = time.process_time()

    def energy_and_gradient(x):
        e, g = model.energy_and_gradient(x.reshape(n, 3))
        return e, g.ravel()

    def quench(fun, x0, args=(), **options):
        result = minimize(energy_and_gradient, x0, jac=True, method="L-BFGS-B")
        now = time.monotonic()
        if now > deadline:
            raise _Stop
        times.append(now - t0)
        if result.fun < best[0]:
            best[0] = float(result.fun)
            improvements.append((round(now - t0, 4), len(times), best[0]))
        if target is not None and result.fun <= target:
            reach[0] = (round(now - t0, 4), len(times))
            reached.set()
            raise _Stop
        if target is not None and reached.is_set():
            raise _Stop
        return result

    x0 = rng.uniform(-0.5 * box, 0.5 * box, 3 * n)
    try:
        basinhopping(energy_and_gradient, x0, niter=10 ** 9, T=TEMPERATURE_K * BOLTZMANN_HARTREE,
                     stepsize=STEP_SIZE_BOHR, minimizer_kwargs={"method": quench}, seed=rng)
    except _Stop:
        pass
    results.put({"index": index, "times": times, "improvements": improvements, "reach": reach[0],
                 "cpu_s": time.process_time() - cpu0})


def run_scipy(case: Case, processes: int, seed: int, budget: float, target: float | None) -> dict:
    context = multiprocessing.get_context("fork")
    reached, results = context.Event(), context.Queue()
    load0 = load_average()
    t0 = time.monotonic()
    walkers = [context.Process(target=scipy_walker,
                               args=(case.gas, SPIN_ORBIT[case.model], case.n, case.box, seed, k, t0, t0 + budget,
                                     target, reached, results))
               for k in range(processes)]
    for w in walkers:
        w.start()
    collected = []
    while len(collected) < processes:
        try:
            collected.append(results.get(timeout=5))
        except queue.Empty:
            if all(not w.is_alive() for w in walkers) and results.empty():
                raise SystemExit(f"scipy walkers of {case.name} seed {seed} died without a report")
    for w in walkers:
        w.join()
    wall = time.monotonic() - t0
    collected.sort(key=lambda r: r["index"])
    quenches = sum(len(r["times"]) for r in collected)
    cpu = sum(r["cpu_s"] for r in collected)
    return {
        "per_process": collected,
        "quenches_total": quenches,
        "wall_s": round(wall, 3),
        "cpu_s": round(cpu, 3),
        "cpu_s_per_quench": cpu / quenches if quenches else None,
        "load_average_before": load0,
        "load_average_after": load_average(),
    }


def scipy_first_reach(run: dict, target: float) -> tuple | None:
    """(seconds, quenches of all processes finished by then) at the earliest reach of target."""
    first = None
    for r in run["per_process"]:
        for t, _, e in r["improvements"]:
            if e <= target:
                if first is None or t < first:
                    first = t
                break
    if first is None:
        return None
    return first, sum(bisect.bisect_right(r["times"], first + 1e-9) for r in run["per_process"])


def ours_first_reach(run: dict, target_ev: float) -> tuple | None:
    for t, q, e in run["improvements"]:
        if e <= target_ev:
            return t, q
    return None


# ---------------------------------------------------------------- report

def median_text(values: list, digits: int) -> str:
    m = statistics.median(values)
    return "-" if m == float("inf") else f"{m:.{digits}f}"


def summarize(case: Case, record: dict, sides=("clusmin", "scipy")) -> list:
    rows = []
    for side in sides:
        reaches = [s[side]["first_reach"] for s in record["seeds"]]
        times = [r[0] if r else float("inf") for r in reaches]
        quenches = [r[1] if r else float("inf") for r in reaches]
        cpu = sum(s[side]["cpu_s"] for s in record["seeds"])
        total = sum(s[side]["quenches_total"] for s in record["seeds"])
        ended = sum(1 for s in record["seeds"] if s[side].get("ended_by_itself"))
        rows.append(f"  {side:<8} reached {sum(1 for r in reaches if r):2d}/{len(reaches):<2d}  "
                    f"median quenches {median_text(quenches, 0):>8}  median wall {median_text(times, 2):>8} s  "
                    f"CPU {cpu / total if total else float('nan'):.4f} s/quench ({total} quenches)"
                    + (f"; walks ended before the budget in {ended} seeds" if ended else ""))
    return rows


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cases", default=DEFAULT_CASES, help=f"comma list of GasN:model[:box] (default {DEFAULT_CASES})")
    parser.add_argument("--seeds", type=int, default=5, help="seeds per case (default 5)")
    parser.add_argument("--first-seed", type=int, default=1, help="seed of the first run (default 1)")
    parser.add_argument("--budget", type=float, default=300.0, help="wall seconds per case, seed and side (default 300)")
    parser.add_argument("--threads", type=int, default=os.cpu_count(), help="threads of our run = scipy processes")
    parser.add_argument("--settings", type=Path, default=None,
                        help="settings folder (default examples/global_search, else examples/xe13_so_hopping)")
    parser.add_argument("--build", type=Path, default=ROOT / "build", help="build folder of the programs")
    parser.add_argument("--work", type=Path, default=None, help="folder for the runs (default a temporary one)")
    parser.add_argument("--json", type=Path, default=Path("search_race.json"), help="raw figures (default ./search_race.json)")
    only = parser.add_mutually_exclusive_group()
    only.add_argument("--ours-only", action="store_true",
                      help="run only our side, for comparing settings folders of ours")
    only.add_argument("--scipy-only", action="store_true",
                      help="run only the alternative, e.g. with a longer budget than a race had")
    args = parser.parse_args()
    sides = ("clusmin",) if args.ours_only else ("scipy",) if args.scipy_only else ("clusmin", "scipy")

    settings = args.settings
    if settings is None:
        settings = ROOT / "examples" / "global_search"
        if not settings.is_dir():
            settings = ROOT / "examples" / "xe13_so_hopping"
    if not (settings / "hopping.ini").exists():
        raise SystemExit(f"{settings}: no hopping.ini, not a basin-hopping settings folder")
    start_mode = (settings / "darudiv.ini").read_text().splitlines()[4].split()[0]
    if start_mode != "0":
        print(f"warning: {settings}/darudiv.ini has start mode {start_mode}, not random starts", file=sys.stderr)
    cases = [Case(text) for text in args.cases.split(",") if text]
    work = args.work or Path(tempfile.mkdtemp(prefix="search_race_"))

    report = {"settings": str(settings), "threads": args.threads, "budget_s": args.budget, "seeds": args.seeds,
              "cpu_count": os.cpu_count(), "load_average_start": load_average(), "temperature_K": TEMPERATURE_K,
              "step_size_bohr": STEP_SIZE_BOHR, "tolerance_hartree": TOLERANCE, "work": str(work), "cases": []}
    print(f" settings {settings}; {args.threads} threads / processes; budget {args.budget:g} s; "
          f"load average {report['load_average_start']} on {os.cpu_count()} cores", flush=True)
    summary = []
    for case in cases:
        program = args.build.resolve() / PROGRAMS[case.gas]
        table = case.table_energy()
        target = table + TOLERANCE if table is not None else None
        record = {"case": case.name, "N": case.n, "box_bohr": case.box, "table_E0_hartree": table, "seeds": []}
        print(f"\n {case.name}: box {case.box} bohr, target "
              + (f"table E0 {table:.10f} hartree" if table is not None else "best found within the budget"), flush=True)
        for seed in range(args.first_seed, args.first_seed + args.seeds):
            folder = work / f"{case.name}_seed{seed}"
            prepare_folder(settings, folder, case, seed)
            ours = (run_ours(program, folder, args.threads, args.budget,
                             target * HARTREE_IN_EV if target is not None else None) if "clusmin" in sides else
                    {"improvements": [], "quenches_total": 0, "wall_s": 0.0, "cpu_s": 0.0, "reach": None,
                     "ended_by_itself": False, "best_eV": None})
            theirs = (run_scipy(case, args.threads, seed, args.budget, target) if "scipy" in sides else
                      {"per_process": [], "quenches_total": 0, "wall_s": 0.0, "cpu_s": 0.0})
            record["seeds"].append({"seed": seed, "clusmin": ours, "scipy": theirs})
            theirs_reached = target is not None and any(r["reach"] for r in theirs["per_process"])
            print(f"  seed {seed}: clusmin {ours['quenches_total']} quenches in {ours['wall_s']:.1f} s"
                  f"{' (reached)' if ours['reach'] else ''}{' (its walks ended)' if ours['ended_by_itself'] else ''}, "
                  f"scipy {theirs['quenches_total']} in {theirs['wall_s']:.1f} s{' (reached)' if theirs_reached else ''};"
                  f" load {load_average()}", flush=True)
        if table is None:
            bests = [s["clusmin"]["best_eV"] / HARTREE_IN_EV for s in record["seeds"] if s["clusmin"]["best_eV"] is not None]
            bests += [min(r["improvements"][-1][2] for r in s["scipy"]["per_process"] if r["improvements"])
                      for s in record["seeds"] if any(r["improvements"] for r in s["scipy"]["per_process"])]
            target = min(bests) + TOLERANCE
            record["best_found_hartree"] = min(bests)
        record["target_hartree"] = target - TOLERANCE
        for s in record["seeds"]:
            s["clusmin"]["first_reach"] = ours_first_reach(s["clusmin"], target * HARTREE_IN_EV)
            s["scipy"]["first_reach"] = scipy_first_reach(s["scipy"], target) if "scipy" in sides else None
        report["cases"].append(record)
        source = "table" if table is not None else "best found"
        lines = [f" {case.name}  target {target - TOLERANCE:.10f} hartree ({source}), {args.seeds} seeds, "
                 f"budget {args.budget:g} s, {args.threads} cores"] + summarize(case, record, sides)
        summary += lines
        print("\n".join(lines), flush=True)
        args.json.write_text(json.dumps(report, indent=1))

    report["load_average_end"] = load_average()
    args.json.write_text(json.dumps(report, indent=1))
    print("\n SUMMARY (first reach within 1e-6 hartree; medians over seeds, a seed not reached counts as never;"
          "\n scipy quenches: all processes' quenches finished by the earliest reach, counted from their end times;"
          "\n CPU per quench over whole runs, clusmin's with the quenches in flight when it was stopped)")
    print("\n".join(summary))
    print(f" load average at the end {report['load_average_end']}; raw figures in {args.json}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
