/*
 * Runs several basin-hopping walks side by side and records them. For each job number nextStart
 * picks the walker and builds a start geometry, and fileHoppingStep later feeds the quenched
 * result back into that same walker. The two share the walker's state, generator and reseeded
 * flag, so a walker's quench has to be filed before its next job is drawn. walkHopping ties both
 * to the filing loop. The rest writes the summary and HOPPING.TXT, and reads an earlier
 * HOPPING.TXT so that a restart can append to it.
 */
#include "search/basin_hopping.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <sstream>

#include "catalog/minimum_type.h"
#include "io/fixed_field_writer.h"
#include "model/cluster_state.h"
#include "search/hopping_moves.h"
#include "search/start_geometry.h"
#include "search/start_relax.h"
#include "units/units.h"

namespace clusmin {

bool metropolisAccepts(double current, double proposed, double kT, RandomGenerator& rng) {
    if (!std::isfinite(proposed)) return false;
    // A walker without a state has infinite energy, so its first finite proposal is taken here
    // without a draw.
    if (proposed <= current) return true;
    // A rise equal to kT passes with probability exp(-1), about 0.37.
    return nextUniform(rng) < std::exp(-(proposed - current) / kT);
}

double adaptedStepSize(double stepSize, int accepted, int tried, double target) {
    if (target <= 0.0 || tried <= 0) return stepSize;
    const double ratio = double(accepted) / double(tried);
    // Accepting too often means the moves are too timid. With target 0.5, 7 of 10 turns a step of
    // 1.0 into 1.1 and 3 of 10 turns it into 0.909; a ratio equal to the target changes nothing
    // but is still clamped.
    if (ratio > target) stepSize *= 1.1;
    if (ratio < target) stepSize /= 1.1;
    return std::clamp(stepSize, minimumStepSize, maximumStepSize);
}

int walkerCount(const HoppingRun& run) { return int(run.walkers.size()); }

int hoppingJobCount(const HoppingRun& run) {
    // The extra one is each walker's first quench, step 0: 4 walkers with 10 steps make 44 jobs.
    return walkerCount(run) * (run.settings->hopping.stepsPerWalker + 1);
}

HoppingRun startHopping(const RunSettings& settings, RandomGenerator& runRandom) {
    HoppingRun run;
    // Only the address is kept, so settings must outlive the run.
    run.settings = &settings;
    run.walkers = seededWalkers(settings, runRandom);
    return run;
}

namespace {

ProbeJob nextStart(HoppingRun& run, int number, const std::function<ProbeJob()>& drawStart) {
    const int walkers = walkerCount(run);
    // Job numbers start at 1 and go round the walkers: with 3 walkers, job 5 is step 1 of the
    // walker at index 1. There must be at least one walker, or this divides by zero.
    const int step = (number - 1) / walkers;
    Walker& w = run.walkers[std::size_t((number - 1) % walkers)];
    const RunSettings& s = *run.settings;
    if (step == 0) {
        ProbeJob first = drawStart();
        if (randomFirstStarts(s)) relaxFarStart(s, first);
        return first;
    }
    const int n = s.model.atomCount;
    ProbeJob job;
    job.start.assign(std::size_t(3 * n), 0.0);
    // Without an accepted state there is no geometry to move away from, so the walker starts
    // afresh. The flag stays set until fileHoppingStep handles the result of this job.
    w.reseeded = !std::isfinite(w.energy) || w.sinceImprovement >= reseedAfterSteps;
    if (w.reseeded) {
        ClusterState cluster = makeClusterState(n);
        randomStart(s, cluster, w.random);
        packCoordinates(cluster, job.start);
        relaxFarStart(s, job);
        return job;
    }
    // The move works on a copy; w.current is replaced only when the quench is accepted, so a
    // rejected step is retried from the same state.
    job.start = w.current;
    const HoppingMove move = chooseMove(s.hopping, w.random, n);
    // The enum value is the index, so the table must keep the order of HoppingMove.
    // run.lowestGeometry can still be empty here, because an end point above the window gives a
    // walker a state without setting it.
    moveTable()[std::size_t(move)].apply(w, job.start, MoveInput{n, run.lowestGeometry});
    return job;
}

}  // namespace

ProbeJob hoppingJob(HoppingRun& run, int number, const std::function<ProbeJob()>& drawStart) {
    ProbeJob job = nextStart(run, number, drawStart);
    // Most quenches of a walk end in a minimum already filed; the filing tests only the others.
    job.deferStationaryTest = true;
    return job;
}

// Call this once per quench, in job order: it advances the walker, draws from its generator and
// appends to the history.
void fileHoppingStep(HoppingRun& run, const ProbeResult& result, FilingOutcome outcome, std::ostream& console) {
    const RunSettings& s = *run.settings;
    const int walkers = walkerCount(run);
    const int step = (result.number - 1) / walkers;
    const int index = (result.number - 1) % walkers;
    Walker& w = run.walkers[std::size_t(index)];
    const int n = s.model.atomCount;
    // Only a minimum is a state of the walk; a failed quench or a saddle is rejected.
    // The outcome, not result.minimum: a deferred stationary test is decided by the filing.
    // A loose end point above the filing window is a state too, though not filed: else a
    // walker's fresh start above it would be reset again and again.
    const bool quenched = outcome == FilingOutcome::oldMinimum || outcome == FilingOutcome::newMinimum;
    const bool walkable = quenched || outcome == FilingOutcome::aboveWindow;
    const double proposed = walkable ? result.record.E0 : std::numeric_limits<double>::infinity();
    const double kT = boltzmannHartreePerKelvin * s.hopping.temperature;
    // This has to come before the acceptance test. The infinite energy lets any finite result in,
    // and if the fresh start fails it stays infinite, so the next job reseeds again. w.lowest
    // survives the reset, so the new walk must still beat the old record to count as an
    // improvement.
    if (w.reseeded) {
        // A fresh start replaces the state it left whatever its energy.
        w.energy = std::numeric_limits<double>::infinity();
        w.sinceImprovement = 0;
        w.reseeded = false;
        ++w.resets;
    }
    // An unusable result ends the test before metropolisAccepts, so it takes no draw from the
    // walker's generator.
    const bool accepted = walkable && metropolisAccepts(w.energy, proposed, kT, w.random);
    // Step 0 is not a move and stays out of the acceptance figures; a fresh start at a later step
    // is counted.
    if (step > 0) {
        ++w.movesTried;
        if (accepted) ++w.movesAccepted;
    }
    if (accepted) {
        w.energy = proposed;
        w.current = packedCoordinates(result.record, n);
        w.charges.assign(result.record.Q.begin(), result.record.Q.begin() + n);
    }
    // Re-quenching the same minimum scatters its energy by far less than the tolerance: that
    // is no improvement, and the first step within it counts as having reached the lowest.
    if (quenched && proposed < w.lowest - sameEnergyTolerance) {
        // The first quenched minimum lands here too, since infinity minus the tolerance is still
        // infinity.
        w.lowestStep = step;
        w.sinceImprovement = 0;
    } else if (step > 0) {
        ++w.sinceImprovement;
    }
    // Small drops are still recorded. From -1.0 to -1.0000005 the lowest energy changes, but at
    // 5e-7, under the tolerance of 1e-6, the step counts as no improvement.
    if (quenched) w.lowest = std::min(w.lowest, proposed);
    if (quenched && proposed < run.lowestEnergy) {
        run.lowestEnergy = proposed;
        run.lowestGeometry = packedCoordinates(result.record, n);
    }
    if (step > 0) {
        ++w.blockTried;
        if (accepted) ++w.blockAccepted;
        // The counts restart with each block, so the ratio reflects only moves made with the
        // present step size.
        if (w.blockTried == adaptationBlock) {
            w.stepSize = adaptedStepSize(w.stepSize, w.blockAccepted, w.blockTried, s.hopping.acceptanceTarget);
            w.blockTried = 0;
            w.blockAccepted = 0;
        }
    }
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // NaN marks a quench without a usable end point and is printed as NONE; an end point above the
    // window keeps its energy.
    const double shown = walkable ? proposed : none;
    run.history.push_back(HoppingStep{index + 1, step, result.number, shown, accepted,
                                      std::isfinite(w.lowest) ? w.lowest : none});
    console << " WALKER " << fieldI(index + 1, 4) << " STEP " << fieldI(step, 5) << " E(eV)=";
    if (std::isfinite(shown)) {
        console << fieldE(shown * hartreeInEv, 20, 12);
    } else {
        console << fieldA("NONE", 20);
    }
    console << (accepted ? " ACCEPTED" : " REJECTED") << " LOWEST";
    if (std::isfinite(w.lowest)) {
        console << fieldE(w.lowest * hartreeInEv, 20, 12) << "\n";
    } else {
        console << fieldA("NONE", 20) << "\n";
    }
}

void attachKnownMinima(KnownMinima& known, const Filing& filing, ProbeJob& job, bool windowed) {
    const RunSettings& s = filing.settings;
    // Unless quenches are looser than the engine's force tolerance, the job is left as it came.
    if (!(s.hopping.quenchTolerance > s.engine.forceTolerance)) return;
    const MinimumCatalog& c = filing.catalog;
    if (windowed && s.hopping.fileWindow > 0.0 && c.count > 0) {
        // The scan finds the lowest energy whatever order the records are in.
        double lowest = c.records[0].E0;
        for (int k = 1; k < c.count; ++k) lowest = std::min(lowest, c.records[std::size_t(k)].E0);
        // The window is in eV and the ceiling in hartree: 2.72 eV adds about 0.1 hartree.
        job.fileCeiling = lowest + s.hopping.fileWindow / hartreeInEv;
    }
    // Jobs share one copy until the count changes. A new copy leaves the old one alive for jobs
    // that still point to it, so a worker can go on reading while the catalog grows.
    if (!known.copy || int(known.copy->size()) != c.count) {
        known.copy = std::make_shared<const std::vector<MINIMUM_TYPE>>(c.records.begin(), c.records.begin() + c.count);
    }
    job.knownMinima = known.copy;
}

LoopSummary walkHopping(HoppingRun& run, const Filing& filing, Executor& executor, const std::vector<ProbeJob>& starts,
                        const HoppingLoopHooks& hooks, const std::atomic<bool>& interrupt) {
    KnownMinima known;
    return fileInOrder(
        filing, executor, hoppingJobCount(run), walkerCount(run),
        [&](int number) {
            // The inner function is called only for step 0, where number is at most the walker
            // count, so starts needs one entry per walker.
            ProbeJob job = hoppingJob(run, number, [&] { return starts[std::size_t(number - 1)]; });
            attachKnownMinima(known, filing, job);
            return job;
        },
        [&](const ProbeResult& result, FilingOutcome outcome) {
            // The walker is updated first, so the afterFiling hook already sees the run with this
            // quench included.
            fileHoppingStep(run, result, outcome, filing.console);
            if (hooks.afterFiling) hooks.afterFiling(result);
        },
        // A full catalog still lets the walkers revisit its minima; only a new one ends them.
        FilingPolicy{.stopWhenFull = false,
                     .soonestWrite = hooks.writeInterval,
                     .latestWrite = hooks.writeInterval,
                     .timedWrite = hooks.writeFiles},
        interrupt);
}

void writeHoppingSummary(const HoppingRun& run, const LoopSummary& summary, std::ostream& console) {
    console << "\n WALKER       LOWEST E0(eV)   FIRST AT STEP   STEPS ACCEPTANCE   STEP SIZE  RESETS\n";
    for (int k = 0; k < walkerCount(run); ++k) {
        const Walker& w = run.walkers[std::size_t(k)];
        console << " " << fieldI(k + 1, 6);
        if (std::isfinite(w.lowest)) {
            console << fieldE(w.lowest * hartreeInEv, 20, 12) << fieldI(w.lowestStep, 16);
        } else {
            // The blanks fill the column of the step number, so the fields after it stay aligned.
            console << fieldA("NONE", 20) << blanks(16);
        }
        console << fieldI(w.movesTried, 8);
        // Without a filed move the ratio would be 0 / 0.
        if (w.movesTried > 0) {
            console << fieldF(double(w.movesAccepted) / double(w.movesTried), 11, 4);
        } else {
            console << fieldA("NONE", 11);
        }
        console << fieldF(w.stepSize, 12, 4) << fieldI(w.resets, 8) << "\n";
    }
    const int quenches = hoppingJobCount(run);
    switch (summary.end) {
    case LoopEnd::completed:
        console << " WALKS COMPLETED AFTER QUENCH " << fieldI(summary.lastFiled, 6) << " OF " << fieldI(quenches, 6) << "\n";
        break;
    case LoopEnd::catalogFull:
        console << " WALKS ENDED AFTER QUENCH " << fieldI(summary.lastFiled, 6) << " OF " << fieldI(quenches, 6)
                << ": CATALOG FULL\n";
        break;
    case LoopEnd::interrupted:
        console << " WALKS INTERRUPTED AFTER QUENCH " << fieldI(summary.lastFiled, 6) << " OF " << fieldI(quenches, 6)
                << "\n";
        break;
    }
}

namespace {

// This line is also the key by which a restart recognises its file: readEarlierHistory compares it
// exactly, so a change in wording makes existing files fail to match.
std::string historyTitle(std::string_view clusterLabel) {
    return " BASIN-HOPPING WALKS FOR " + std::string(clusterLabel);
}

}  // namespace

void writeQuenchLines(std::ostream& out, std::span<const HoppingStep> history, int earlierQuenches) {
    const auto energy = [](double e) { return std::isfinite(e) ? fieldE(e * hartreeInEv, 20, 12) : fieldA("NONE", 20); };
    for (const HoppingStep& h : history) {
        // Job numbers restart at 1 in each run; with 44 earlier quenches the first new line gets
        // number 45.
        out << ' ' << fieldI(h.walker, 6) << fieldI(h.step, 7) << fieldI(earlierQuenches + h.quench, 8)
            << energy(h.energy) << blanks(8) << (h.accepted ? 'T' : 'F') << energy(h.lowest) << "\n";
    }
}

// text and lastQuench are assigned only on success, so a caller's values survive a false return.
bool readEarlierHistory(std::istream& earlier, std::string_view title, std::string& text, int& lastQuench) {
    std::string all, line;
    int lineNumber = 0, last = 0;
    while (std::getline(earlier, line)) {
        ++lineNumber;
        if (lineNumber == 1 && line != title) return false;
        all += line;
        // getline strips the line end; putting it back also completes a last line that had none,
        // so appended quenches begin on a line of their own.
        all += '\n';
        if (lineNumber <= 3) continue;
        std::istringstream fields(line);
        int walker = 0, step = 0, quench = 0;
        // The highest number counts, not the one on the last line. A line that does not parse is
        // kept in the text but ignored here.
        if (fields >> walker >> step >> quench) last = std::max(last, quench);
    }
    // The three header lines alone are enough and give a last quench of 0.
    if (lineNumber < 3) return false;
    text = std::move(all);
    lastQuench = last;
    return true;
}

std::vector<Walker> seededWalkers(const RunSettings& settings, RandomGenerator& runRandom) {
    // A negative probeCount gives no walkers.
    std::vector<Walker> walkers(std::size_t(std::max(0, settings.search.probeCount)));
    for (Walker& w : walkers) {
        // With a generator of its own, a walker's draws do not depend on how many the others make.
        seedFromInteger(w.random, nextRandomWord(runRandom));
        w.stepSize = settings.hopping.stepSize;
    }
    return walkers;
}

void writeHoppingHistory(std::ostream& out, const HoppingRun& run, std::string_view clusterLabel) {
    if (run.earlierHistory.empty()) {
        out << historyTitle(clusterLabel) << "\n";
        out << " WALKERS " << fieldI(walkerCount(run), 5) << "  STEPS PER WALKER " << fieldI(run.settings->hopping.stepsPerWalker, 7)
            << "  TEMPERATURE(K) " << fieldES(run.settings->hopping.temperature, 12, 4) << "\n";
        // Together with the title and the settings line this makes the three lines that
        // readEarlierHistory skips; keep both sides in step.
        out << " WALKER   STEP  QUENCH               E(eV) ACCEPTED          LOWEST(eV)\n";
    } else {
        // The old header stays in front, so the settings it shows are those of the earlier run.
        out << run.earlierHistory;
    }
    writeQuenchLines(out, run.history, run.earlierQuenches);
}

bool continueHoppingHistory(HoppingRun& run, std::istream& earlier, std::string_view clusterLabel) {
    return readEarlierHistory(earlier, historyTitle(clusterLabel), run.earlierHistory, run.earlierQuenches);
}

}  // namespace clusmin
