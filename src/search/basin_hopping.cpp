#include "search/basin_hopping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "io/fixed_field_writer.h"
#include "model/cluster_state.h"
#include "search/start_geometry.h"
#include "units/units.h"

namespace clusmin {
namespace {

// A random point of [-1, 1).
double symmetricUniform(RandomGenerator& rng) { return 2.0 * nextUniform(rng) - 1.0; }

void displaceEveryCoordinate(Walker& w, std::vector<double>& v) {
    for (double& x : v) x += w.stepSize * symmetricUniform(w.random);
}

// The neutral atom farthest from the centroid moves to the same distance in a random
// direction: a surface atom finds another site over the charged core.
void reseatOutermostAtom(Walker& w, std::vector<double>& v, int n) {
    double centre[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < 3; ++a) {
        for (int i = 0; i < n; ++i) centre[a] += v[std::size_t(a * n + i)];
        centre[a] /= n;
    }
    int chosen = -1;
    double farthest = -1.0;
    for (int i = 0; i < n; ++i) {
        if (w.charges[std::size_t(i)] > 0.1) continue;
        double r2 = 0.0;
        for (int a = 0; a < 3; ++a) r2 += std::pow(v[std::size_t(a * n + i)] - centre[a], 2);
        if (r2 > farthest) {
            farthest = r2;
            chosen = i;
        }
    }
    const double z = symmetricUniform(w.random);
    const double phi = 2.0 * std::numbers::pi * nextUniform(w.random);
    if (chosen < 0) return;   // every atom charged: nothing to re-seat
    const double r = std::sqrt(farthest), s = std::sqrt(std::max(0.0, 1.0 - z * z));
    v[std::size_t(chosen)] = centre[0] + r * s * std::cos(phi);
    v[std::size_t(n + chosen)] = centre[1] + r * s * std::sin(phi);
    v[std::size_t(2 * n + chosen)] = centre[2] + r * z;
}

}  // namespace

bool metropolisAccepts(double current, double proposed, double kT, RandomGenerator& rng) {
    if (!std::isfinite(proposed)) return false;
    if (proposed <= current) return true;
    return nextUniform(rng) < std::exp(-(proposed - current) / kT);
}

double adaptedStepSize(double stepSize, int accepted, int tried, double target) {
    if (target <= 0.0 || tried <= 0) return stepSize;
    const double ratio = double(accepted) / double(tried);
    if (ratio > target) stepSize *= 1.1;
    if (ratio < target) stepSize /= 1.1;
    return std::clamp(stepSize, minimumStepSize, maximumStepSize);
}

int walkerCount(const HoppingRun& run) { return int(run.walkers.size()); }

int hoppingJobCount(const HoppingRun& run) {
    return walkerCount(run) * (run.settings->hopping.stepsPerWalker + 1);
}

HoppingRun startHopping(const RunSettings& settings, RandomGenerator& runRandom) {
    HoppingRun run;
    run.settings = &settings;
    run.walkers.resize(std::size_t(std::max(0, settings.search.probeCount)));
    for (Walker& w : run.walkers) {
        seedFromInteger(w.random, nextRandomWord(runRandom));
        w.stepSize = settings.hopping.stepSize;
    }
    return run;
}

namespace {

ProbeJob nextStart(HoppingRun& run, int number, const std::function<ProbeJob()>& drawStart) {
    const int walkers = walkerCount(run);
    const int step = (number - 1) / walkers;
    Walker& w = run.walkers[std::size_t((number - 1) % walkers)];
    if (step == 0) return drawStart();
    const RunSettings& s = *run.settings;
    const int n = s.model.atomCount;
    ProbeJob job;
    job.start.assign(std::size_t(3 * n), 0.0);
    w.reseeded = !std::isfinite(w.energy) || w.sinceImprovement >= reseedAfterSteps;
    if (w.reseeded) {
        ClusterState cluster = makeClusterState(n);
        randomStartGeometry(cluster, w.random, s.boxLength);
        packCoordinates(cluster, job.start);
        return job;
    }
    job.start = w.current;
    if (n > 1 && nextUniform(w.random) < angularMoveShare) {
        reseatOutermostAtom(w, job.start, n);
    } else {
        displaceEveryCoordinate(w, job.start);
    }
    return job;
}

}  // namespace

ProbeJob hoppingJob(HoppingRun& run, int number, const std::function<ProbeJob()>& drawStart) {
    ProbeJob job = nextStart(run, number, drawStart);
    // Most quenches of a walk end in a minimum already filed; the filing tests only the others.
    job.deferStationaryTest = true;
    return job;
}

void fileHoppingStep(HoppingRun& run, const ProbeResult& result, FilingOutcome outcome, std::ostream& console) {
    const RunSettings& s = *run.settings;
    const int walkers = walkerCount(run);
    const int step = (result.number - 1) / walkers;
    const int index = (result.number - 1) % walkers;
    Walker& w = run.walkers[std::size_t(index)];
    const int n = s.model.atomCount;
    // Only a minimum is a state of the walk; a failed quench or a saddle is rejected.
    // The outcome, not result.minimum: a deferred stationary test is decided by the filing.
    const bool quenched = outcome == FilingOutcome::oldMinimum || outcome == FilingOutcome::newMinimum;
    const double proposed = quenched ? result.record.E0 : std::numeric_limits<double>::infinity();
    const double kT = boltzmannHartreePerKelvin * s.hopping.temperature;
    if (w.reseeded) {
        // A fresh start replaces the state it left whatever its energy.
        w.energy = std::numeric_limits<double>::infinity();
        w.sinceImprovement = 0;
        w.reseeded = false;
    }
    const bool accepted = quenched && metropolisAccepts(w.energy, proposed, kT, w.random);
    if (accepted) {
        w.energy = proposed;
        w.current.assign(std::size_t(3 * n), 0.0);
        w.charges.assign(result.record.Q.begin(), result.record.Q.begin() + n);
        for (int i = 0; i < n; ++i) {
            w.current[std::size_t(i)] = result.record.X[std::size_t(i)];
            w.current[std::size_t(n + i)] = result.record.Y[std::size_t(i)];
            w.current[std::size_t(2 * n + i)] = result.record.Z[std::size_t(i)];
        }
    }
    // Re-quenching the same minimum scatters its energy by far less than the tolerance: that
    // is no improvement, and the first step within it counts as having reached the lowest.
    if (quenched && proposed < w.lowest - sameEnergyTolerance) {
        w.lowestStep = step;
        w.sinceImprovement = 0;
    } else if (step > 0) {
        ++w.sinceImprovement;
    }
    if (quenched) w.lowest = std::min(w.lowest, proposed);
    if (step > 0) {
        ++w.blockTried;
        if (accepted) ++w.blockAccepted;
        if (w.blockTried == adaptationBlock) {
            w.stepSize = adaptedStepSize(w.stepSize, w.blockAccepted, w.blockTried, s.hopping.acceptanceTarget);
            w.blockTried = 0;
            w.blockAccepted = 0;
        }
    }
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    run.history.push_back(HoppingStep{index + 1, step, result.number, quenched ? proposed : none, accepted,
                                      std::isfinite(w.lowest) ? w.lowest : none});
    console << " WALKER " << fieldI(index + 1, 4) << " STEP " << fieldI(step, 5) << " E(eV)=";
    if (quenched) {
        console << fieldE(proposed * hartreeInEv, 20, 12);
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

void writeHoppingSummary(const HoppingRun& run, std::ostream& console) {
    console << "\n WALKER       LOWEST E0(eV)   FIRST AT STEP\n";
    for (int k = 0; k < walkerCount(run); ++k) {
        const Walker& w = run.walkers[std::size_t(k)];
        console << " " << fieldI(k + 1, 6);
        if (std::isfinite(w.lowest)) {
            console << fieldE(w.lowest * hartreeInEv, 20, 12) << fieldI(w.lowestStep, 16) << "\n";
        } else {
            console << fieldA("NONE", 20) << "\n";
        }
    }
}

void writeHoppingHistory(std::ostream& out, const HoppingRun& run, std::string_view clusterLabel) {
    const auto energy = [](double e) { return std::isfinite(e) ? fieldE(e * hartreeInEv, 20, 12) : fieldA("NONE", 20); };
    out << " BASIN-HOPPING WALKS FOR " << clusterLabel << "\n";
    out << " WALKERS " << fieldI(walkerCount(run), 5) << "  STEPS PER WALKER " << fieldI(run.settings->hopping.stepsPerWalker, 7)
        << "  TEMPERATURE(K) " << fieldES(run.settings->hopping.temperature, 12, 4) << "\n";
    out << " WALKER   STEP  QUENCH               E(eV) ACCEPTED          LOWEST(eV)\n";
    for (const HoppingStep& h : run.history) {
        out << ' ' << fieldI(h.walker, 6) << fieldI(h.step, 7) << fieldI(h.quench, 8) << energy(h.energy)
            << blanks(8) << (h.accepted ? 'T' : 'F') << energy(h.lowest) << "\n";
    }
}

}  // namespace clusmin
