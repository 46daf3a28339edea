"""The global-minimum script on a small case agrees with an exhaustive multistart."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from clusmin import read_catalog

SOURCE = Path(os.environ.get("CLUSMIN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
PROGRAMS = Path(os.environ.get("CLUSMIN_PROGRAM_DIR", SOURCE / "build"))


def table_command(out: Path, work: Path, *options: str, threads: int = 4) -> list:
    """The table script on the programs under test, writing into out and work."""
    return [sys.executable, str(SOURCE / "scripts" / "global_minima.py"), *options, "--threads", str(threads),
            "--bin", str(PROGRAMS), "--work", str(work), "--out", str(out)]


def multistart(folder: Path, gas: str, n: int, spin_orbit: bool, probes: int) -> float:
    folder.mkdir()
    files = {
        "global.ini": f"{n}\n10.0\n", "hamilton.ini": f"F\nF\n{'T' if spin_orbit else 'F'}\nF\nF\n",
        "triatom.ini": "F\n1\n", "pes.ini": "1\nF\nF\n", "gradmtd.ini": "1\nF\n0.128\n5.0e-4\n5.0e-5\n",
        "path.ini": "F\n0\nF\n", "darudiv.ini": f"31337\n{probes}\n5000\nF\n0\nMINIMA.TXT\n0.5\n",
        "engine.ini": "1\n1.0E-6\n2000\n1.0E-4\n",
    }
    for name, text in files.items():
        (folder / name).write_text(text)
    subprocess.run([str(PROGRAMS / f"clusmin_{gas.lower()}"), "--threads", "4"], cwd=folder, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return read_catalog(folder)[0].energy


@pytest.mark.parametrize("gas, model, n", [("Ar", "dim", 5), ("Xe", "dim_so", 4)])
def test_script_finds_the_multistart_minimum_and_resumes(tmp_path, gas, model, n):
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", gas, "--models", model, "--sizes", f"{n}")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    case = json.loads((out / f"{gas}{n:02d}_{model}.json").read_text())
    assert case["converged"] and case["seeds"] >= 2
    assert case["walkers_reached"] >= 1 and case["finds"] >= case["walkers_reached"]
    assert len(case["positions_bohr"]) == n and abs(sum(case["charges"]) - 1.0) < 1e-5
    assert case["E0_hartree"] == pytest.approx(case["E0_eV"] / 27.21, abs=1e-12)
    lowest = multistart(tmp_path / "multistart", gas, n, model == "dim_so", 2000)
    assert case["E0_hartree"] == pytest.approx(lowest, abs=1e-6)

    # A finished case is skipped: the second run starts no program.
    seeds_before = sorted(p.name for p in work.rglob("seed_*"))
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    assert sorted(p.name for p in work.rglob("seed_*")) == seeds_before
    summary = (out / "summary.txt").read_text().splitlines()
    assert len(summary) == 5 and summary[4].split()[:3] == [gas, model, str(n)]
    assert summary[2] == f"terms: {model} = {case['terms']}" and case["terms"] == {"dim": "DIM", "dim_so": "DIM + SO"}[model]


def test_a_case_given_up_goes_on_with_new_seeds(tmp_path):
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4")
    subprocess.run(command + ["--max-seeds", "1"], check=True, stdout=subprocess.DEVNULL)
    first = json.loads((out / "Ar04_dim.json").read_text())
    assert first["seeds"] == 1 and not first["converged"]
    console = (work / "Ar04_dim" / "seed_1" / "console.txt").read_text()

    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    case = json.loads((out / "Ar04_dim.json").read_text())
    assert case["seeds"] >= 2 and case["converged"]
    assert case["lowest_per_seed_hartree"][0] == first["lowest_per_seed_hartree"][0]
    assert (work / "Ar04_dim" / "seed_1" / "console.txt").read_text() == console   # seed 1 did not run again
    assert case["wall_seconds"] >= first["wall_seconds"]


def test_threads_beyond_the_walkers_run_seeds_side_by_side(tmp_path):
    # 16 threads for 8 walkers: two runs at once, 8 threads each. Every seed ends as it does
    # in a job that runs them one at a time; a seed run beside the last one needed counts too.
    cases = {}
    for threads in (4, 16):
        out, work = tmp_path / f"out{threads}", tmp_path / f"work{threads}"
        command = table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "5-6", "--neighbours",
                                threads=threads)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        cases[threads] = json.loads((out / "Ar05_dim.json").read_text())
    alone, side_by_side = cases[4], cases[16]
    assert side_by_side["seeds"] == alone["seeds"] + alone["seeds"] % 2
    n = alone["seeds"]
    assert side_by_side["lowest_per_seed_hartree"][:n] == alone["lowest_per_seed_hartree"]
    assert side_by_side["E0_hartree"] == alone["E0_hartree"] and side_by_side["converged"]
    assert side_by_side["neighbour_seeded_hartree"] == alone["neighbour_seeded_hartree"]


def test_the_runs_of_a_stopped_job_count_in_the_wall_time(tmp_path):
    # A job stopped before it wrote the case file left the seconds of its finished runs in the
    # case's work folder; the job that completes the case adds them and clears them.
    out, work = tmp_path / "out", tmp_path / "work"
    (work / "Ar04_dim").mkdir(parents=True)
    (work / "Ar04_dim" / "wall_seconds_pending").write_text("1000.0\n")
    command = table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    case = json.loads((out / "Ar04_dim.json").read_text())
    assert 1000.0 < case["wall_seconds"] < 1100.0
    assert not (work / "Ar04_dim" / "wall_seconds_pending").exists()


def test_neighbour_seeds_hop_from_the_cases_beside(tmp_path):
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4-6")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    plain = json.loads((out / "Ar05_dim.json").read_text())
    assert plain["neighbours_from"] == []

    subprocess.run(command + ["--neighbours"], check=True, stdout=subprocess.DEVNULL)
    case = json.loads((out / "Ar05_dim.json").read_text())
    assert case["neighbours_from"] == [4, 6]
    assert sorted(case["neighbour_seeded_hartree"]) == ["neighbour_4", "neighbour_6"]
    # From either side the walk finds the minimum the random seeds agree on.
    for energy in case["neighbour_seeded_hartree"].values():
        assert energy == pytest.approx(plain["E0_hartree"], abs=1e-6)
    assert case["E0_hartree"] == pytest.approx(plain["E0_hartree"], abs=1e-9)
    assert case["seeds"] == plain["seeds"] and case["converged"]
    assert json.loads((out / "Ar04_dim.json").read_text())["neighbours_from"] == [5]

    # Done once: a second pass runs nothing.
    runs = sorted(p.name for p in work.rglob("console.txt"))
    subprocess.run(command + ["--neighbours"], check=True, stdout=subprocess.DEVNULL)
    assert sorted(p.name for p in work.rglob("console.txt")) == runs


def test_one_pass_with_neighbours_walks_from_both_sides(tmp_path):
    # N - 1 is due again once N is written: a single pass over 4-6 leaves no case short of a
    # neighbour walk, and its cross-model walks run in the same pass.
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", "Ar", "--models", "dim", "dim_so", "--sizes", "4-6", "--neighbours")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    for model in ("dim", "dim_so"):
        cases = {n: json.loads((out / f"Ar{n:02d}_{model}.json").read_text()) for n in (4, 5, 6)}
        assert [cases[n]["neighbours_from"] for n in (4, 5, 6)] == [[5], [4, 6], [5]]
        other = {"dim": "dim_so", "dim_so": "dim"}[model]
        assert all(cases[n]["models_from"] == [other] for n in (4, 5, 6))
    runs = sorted(p.name for p in work.rglob("console.txt"))
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    assert sorted(p.name for p in work.rglob("console.txt")) == runs


def test_cross_model_walks_start_from_the_other_models_minimum_of_the_same_size(tmp_path):
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", "Ar", "--sizes", "5", "--neighbours")
    subprocess.run(command + ["--models", "dim"], check=True, stdout=subprocess.DEVNULL)
    dim = json.loads((out / "Ar05_dim.json").read_text())
    assert dim["models_from"] == []
    # The distinct low minima keep their geometries, the lowest first.
    kept = dim["lowest_distinct_minima"]
    assert [m["E0_eV"] for m in kept] == dim["lowest_distinct_eV"] and len(kept) >= 2
    assert kept[0]["positions_bohr"] == dim["positions_bohr"] or kept[0]["E0_eV"] == dim["E0_eV"]

    subprocess.run(command + ["--models", "dim_so"], check=True, stdout=subprocess.DEVNULL)
    so = json.loads((out / "Ar05_dim_so.json").read_text())
    assert so["models_from"] == ["dim"] and so["neighbours_from"] == []
    # The DIM minimum quenched with spin-orbit coupling is the minimum the random seeds reach.
    assert so["neighbour_seeded_hartree"]["model_dim"] == pytest.approx(so["E0_hartree"], abs=1e-6)
    # The walkers start from the DIM case's distinct minima, one to a walker.
    (tmp_path / "seed").mkdir()
    shutil.copy(work / "Ar05_dim_so" / "model_dim" / "SEED.TXT", tmp_path / "seed" / "MINIMA.TXT")
    seeds = read_catalog(tmp_path / "seed")
    assert [round(m.energy_ev, 9) for m in seeds] == [round(e, 9) for e in dim["lowest_distinct_eV"]]
    assert (work / "Ar05_dim_so" / "model_dim" / "SEED.TXT").read_text().startswith(" LOCAL MINIMA OF ENERGY FOR Ar 5+ DIM\n")

    # The DIM case, written with the walks, takes the new model's walk on the next pass and only that.
    runs = sorted(p.name for p in (work / "Ar05_dim").glob("seed_*"))
    subprocess.run(command + ["--models", "dim"], check=True, stdout=subprocess.DEVNULL)
    dim = json.loads((out / "Ar05_dim.json").read_text())
    assert dim["models_from"] == ["dim_so"] and sorted(p.name for p in (work / "Ar05_dim").glob("seed_*")) == runs


def test_a_case_of_the_older_rule_is_brought_up_to_three_runs(tmp_path):
    """A case file written under the two-seed rule, its seed folders long removed: its recorded
    seeds count as they are, and only what the rule still lacks runs."""
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4-6")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    plain = {n: json.loads((out / f"Ar0{n}_dim.json").read_text()) for n in (4, 5, 6)}

    def as_older_rule(case: dict, lows: list) -> None:
        old = {k: v for k, v in case.items() if k not in ("convergence_rule", "neighbours_from", "neighbour_seeded_hartree")}
        old.update(seeds=len(lows), lowest_per_seed_hartree=lows, converged=True)
        (out / f"Ar0{case['N']}_dim.json").write_text(json.dumps(old))
        for folder in (work / f"Ar0{case['N']}_dim").glob("*"):
            for f in folder.iterdir():
                f.unlink()
            folder.rmdir()

    # Ar5+: two recorded seeds agree; the neighbour walks are the third run.
    e5 = plain[5]["E0_hartree"]
    as_older_rule(plain[5], [e5, e5])
    # Ar4+: the recorded seeds disagree, so a new random-start seed must run.
    e4 = plain[4]["E0_hartree"]
    as_older_rule(plain[4], [e4, e4 + 1e-3])
    subprocess.run(command + ["--sizes", "4-5", "--neighbours"], check=True, stdout=subprocess.DEVNULL)

    case5 = json.loads((out / "Ar05_dim.json").read_text())
    assert case5["convergence_rule"] == "three-runs" and case5["converged"]
    assert case5["seeds"] == 2 and case5["seeds_from_record"] == [1, 2]
    assert not list((work / "Ar05_dim").glob("seed_*"))            # no recorded seed ran again
    assert case5["neighbours_from"] == [4, 6] and case5["E0_hartree"] == pytest.approx(e5, abs=1e-9)
    assert case5["walkers_run"] == plain[5]["walkers_run"] + 16
    assert case5["wall_seconds"] >= plain[5]["wall_seconds"]

    case4 = json.loads((out / "Ar04_dim.json").read_text())
    assert case4["converged"] and case4["seeds_from_record"] == [1, 2] and case4["seeds"] >= 3
    assert [p.name for p in (work / "Ar04_dim").glob("seed_*")] == [f"seed_{k}" for k in range(3, case4["seeds"] + 1)]
    assert case4["lowest_per_seed_hartree"][:2] == [e4, e4 + 1e-3]
    assert case4["E0_hartree"] == pytest.approx(e4, abs=1e-9) and len(case4["positions_bohr"]) == 4


def test_a_case_another_job_is_running_is_skipped(tmp_path):
    import fcntl
    out, work = tmp_path / "out", tmp_path / "work"
    work.mkdir()
    with open(work / "Ar04_dim.lock", "w") as handle:
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run = subprocess.run(table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4", threads=2),
                             check=True, capture_output=True, text=True)
    assert "Ar04_dim.json: running in another job, skipped" in run.stdout
    assert not (out / "Ar04_dim.json").exists() and not (work / "Ar04_dim").exists()


def test_seed_catalogs_start_walkers_of_the_right_size(tmp_path):
    import importlib
    sys.path.insert(0, str(SOURCE / "scripts"))
    script = importlib.import_module("global_minima")
    # Ar5+ walkers from the lowest Ar6+ minimum (an atom taken away) and from the lowest Ar4+
    # one (an atom added), as the script writes them for the program.
    for m in (6, 4):
        lowest = multistart(tmp_path / f"ar{m}", "Ar", m, False, 40)
        best = read_catalog(tmp_path / f"ar{m}")[0]
        case = {"positions_bohr": best.positions.tolist(), "charges": best.charges.tolist(), "E0_eV": best.energy_ev}
        folder = tmp_path / f"from_{m}"
        folder.mkdir()
        script.write_seed_catalog(folder / "SEED.TXT", "Ar", "dim", [case])
        script.write_settings(folder, "Ar", "dim", 5, 11, 0, steps=0, seed_catalog="SEED.TXT")
        subprocess.run([str(PROGRAMS / "clusmin_ar"), "--threads", "2"], cwd=folder, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        first = script.walker_history(folder)
        # 8 quenches of the first generation (the population search numbers it 1, the walks 0)
        assert len(first) == 8 and len({row[1] for row in first}) == 1 and all(row[3] is not None for row in first)
        minima = read_catalog(folder)
        assert len(minima[0].positions) == 5
        assert minima[0].energy < lowest + 0.1   # a relaxed cluster, bound like its neighbour


@pytest.mark.parametrize("random_starts, neighbours, agreed, recorded", [
    ([-1.0, -1.0, -1.0], [], True, None),
    ([-1.0, -1.0, -1.0], [], False, -1.1),         # the case file holds a lower minimum
    ([-1.0, -1.0], [-1.0], True, -1.0),
    ([-1.0, -1.0], [-1.0], True, None),
    ([-1.0, -1.0], [], False, None),               # two runs are not enough
    ([-1.0], [-1.0, -1.0], False, None),           # only one independent run
    ([-1.0, -1.0, -0.9], [-1.1], False, None),     # a neighbour walk went lower: the bar moves
    ([-1.0, -1.0 + 5e-7, -1.0 + 2e-6], [], False, None),
    ([], [], False, None),
])
def test_convergence_needs_three_runs_two_of_them_independent(random_starts, neighbours, agreed, recorded):
    import importlib
    sys.path.insert(0, str(SOURCE / "scripts"))
    script = importlib.import_module("global_minima")
    assert script.agreement(random_starts, neighbours, recorded) is agreed


def test_every_model_writes_the_switches_its_terms_name(tmp_path):
    """The settings writer and the json's terms agree with what the program reads: Model.from_folder
    reads the written folder as the programs do, and krypton's ID-ID term is never damped."""
    sys.path.insert(0, str(SOURCE / "scripts"))
    import clusmin
    import global_minima as script
    from clusmin.report.table_analysis import switches_of

    expected = {"dim": "DIM", "dim_so": "DIM + SO", "polarized": "DIM + SO + ID-ID(DAMP)",
                "polarized_n3": "DIM + SO + ID-ID(DAMP) + N3(DDD)"}
    assert set(script.MODELS) == set(expected)
    for gas in script.GASES:
        for model, terms in expected.items():
            folder = tmp_path / f"{gas}_{model}"
            folder.mkdir()
            script.write_settings(folder, gas, model, 5, 17, 0)
            read = clusmin.Model.from_folder(folder, gas)
            if gas == "Kr":
                terms = terms.replace("(DAMP)", "")
            assert script.model_terms(gas, model) == terms
            switches = switches_of(terms)
            assert {k: getattr(read, k) for k in switches} == switches == script.model_switches(gas, model)
            assert read.state == 1 and read.field is None


def test_large_clusters_leave_out_the_spin_free_starts_and_judge_the_window_on_tighter_quenches(tmp_path):
    sys.path.insert(0, str(SOURCE / "scripts"))
    import global_minima as script

    # (N, spin-free starts, window, loose tolerance)
    cases = [(script.LARGE_N - 1, True, True, "1.0E-4"), (script.LARGE_N, False, False, "1.0E-4"),
             (script.WINDOW_AGAIN_N - 1, False, False, "1.0E-4"), (script.WINDOW_AGAIN_N, False, True, "1.0E-5"),
             (50, False, True, "1.0E-5")]
    for n, spin_free, window, tolerance in cases:
        folder = tmp_path / f"n{n}"
        folder.mkdir()
        script.write_settings(folder, "Xe", "dim_so", n, 17, 0)
        lines = (folder / "hopping.ini").read_text()
        assert ("\npreRelax " in lines) is spin_free, n
        assert ("\nfileWindow " in lines) is window, n
        assert "\nmethod population\n" in lines and "\nkramersPairs T\n" in lines
        assert float(lines.split("\nquenchTolerance ")[1].split()[0]) == float(tolerance), n


def test_a_case_run_again_keeps_its_settings_only_once_converged(tmp_path):
    sys.path.insert(0, str(SOURCE / "scripts"))
    import global_minima as script

    # An Xe50+ SO case written before the window came back at N >= WINDOW_AGAIN_N.
    recorded = script.settings_for(50)
    recorded["hopping_keywords"] = {k: v for k, v in recorded["hopping_keywords"].items() if k != "fileWindow"}
    recorded["hopping_keywords"]["quenchTolerance"] = 1.0e-4
    settings = script.case_settings(50, {"settings": recorded, "converged": True})
    assert settings == recorded
    assert script.case_settings(50, None) == script.settings_for(50)
    assert script.earlier_settings({"settings": recorded, "converged": True}, settings) == []
    shorter = {k: v for k, v in recorded.items() if k != "neighbour_steps_per_walker"}
    assert script.case_settings(50, {"settings": shorter, "converged": True}) == recorded
    assert script.earlier_settings({"settings": shorter, "converged": True}, recorded) == []
    script.write_settings(tmp_path, "Xe", "dim_so", 50, 17, 0, settings=settings)
    lines = (tmp_path / "hopping.ini").read_text()
    assert "\nfileWindow " not in lines and "\nquenchTolerance 0.0001\n" in lines

    # Not converged: the new seeds take today's settings, and the file keeps the older ones.
    before = {"settings": recorded, "converged": False}
    assert script.case_settings(50, before) == script.settings_for(50)
    assert script.earlier_settings(before, script.settings_for(50)) == [recorded]
    again = {"settings": script.settings_for(50), "earlier_settings": [recorded], "converged": False}
    assert script.earlier_settings(again, script.settings_for(50)) == [recorded]

    # A record from before the lattice rule: its seeds all started in the box.
    boxed = {k: v for k, v in script.settings_for(50).items() if k != "lattice_seeds"}
    assert "lattice_seeds" not in script.case_settings(50, {"settings": boxed, "converged": True})
    assert script.earlier_settings({"settings": boxed, "converged": False}, script.settings_for(50)) == [boxed]


def test_a_case_given_up_records_the_settings_of_its_earlier_seeds(tmp_path):
    out, work = tmp_path / "out", tmp_path / "work"
    command = table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4")
    subprocess.run(command + ["--max-seeds", "1"], check=True, stdout=subprocess.DEVNULL)
    first = json.loads((out / "Ar04_dim.json").read_text())
    older = {**first["settings"], "temperature_K": 20.0}
    (out / "Ar04_dim.json").write_text(json.dumps({**first, "settings": older}))
    shutil.rmtree(work / "Ar04_dim" / "seed_1")   # its seed counts from the record
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    case = json.loads((out / "Ar04_dim.json").read_text())
    assert case["converged"] and case["settings"] == first["settings"] and case["earlier_settings"] == [older]
    assert "\n30.0\n" in (work / "Ar04_dim" / "seed_2" / "hopping.ini").read_text()


def test_large_clusters_start_every_second_seed_on_the_lattice(tmp_path, monkeypatch):
    sys.path.insert(0, str(SOURCE / "scripts"))
    import global_minima as script

    assert "lattice_seeds" not in script.settings_for(script.LATTICE_N - 1)
    assert [script.lattice_seed(script.settings_for(50), k) for k in (1, 2, 3, 4)] == [False, True, False, True]
    assert "coreTurnMove" in script.settings_for(script.TURN_N)["hopping_keywords"]
    assert "coreTurnMove" not in script.settings_for(script.TURN_N - 1)["hopping_keywords"]
    # A small case with the large clusters' rule: the seeds the run makes follow it, resumed or not.
    monkeypatch.setattr(script, "LATTICE_N", 4)
    out, work = tmp_path / "out", tmp_path / "work"
    monkeypatch.setattr(sys, "argv", table_command(out, work, "--gases", "Ar", "--models", "dim", "--sizes", "4",
                                                   "--max-seeds", "2")[1:])
    assert script.main() == 0
    case = json.loads((out / "Ar04_dim.json").read_text())
    assert case["settings"]["lattice_seeds"] == "even" and case["seeds"] == 2 and case["lattice_seed_indices"] == [2]
    lines = [(work / "Ar04_dim" / f"seed_{k}" / "hopping.ini").read_text() for k in (1, 2)]
    assert "startLattice" not in lines[0] and lines[1].endswith("\nstartLattice icosahedral\n")
    assert len(read_catalog(work / "Ar04_dim" / "seed_2")) > 0
