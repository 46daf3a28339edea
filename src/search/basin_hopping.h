#pragma once

#include <functional>
#include <limits>
#include <ostream>
#include <string_view>
#include <vector>

#include "config/run_settings.h"
#include "random/random_generator.h"
#include "search/filing.h"
#include "search/probe_job.h"

namespace clusmin {

// A walker's step size stays within these bounds (bohr) while it adapts.
inline constexpr double minimumStepSize = 0.05;
inline constexpr double maximumStepSize = 3.0;
// Steps of one walker between two adaptations of its step size.
inline constexpr int adaptationBlock = 10;
// After this many steps without a new lowest energy a walker starts again from a fresh
// random geometry: it is stuck in a funnel it has explored.
inline constexpr int reseedAfterSteps = 60;
// Hartree: a quench lower by less than this has reached the walker's lowest minimum again.
inline constexpr double sameEnergyTolerance = 1.0e-6;

// Metropolis on quenched energies (hartree): downhill always, uphill with probability
// exp(-(proposed - current) / kT), decided by one draw from rng only when uphill.
bool metropolisAccepts(double current, double proposed, double kT, RandomGenerator& rng);

// The step size after a block with `accepted` of `tried` moves accepted: 10 % larger when
// the ratio is above target, 10 % smaller when below, within the bounds; unchanged for a
// target of 0.
double adaptedStepSize(double stepSize, int accepted, int tried, double target);

struct Walker {
    RandomGenerator random;           // every move, test and reseed of this walker
    std::vector<double> current;      // packed quenched geometry of the current state
    std::vector<double> charges;      // its atom charges
    double energy = std::numeric_limits<double>::infinity();   // hartree; none accepted yet
    double lowest = std::numeric_limits<double>::infinity();
    int lowestStep = -1;              // the step that first reached `lowest`
    int sinceImprovement = 0;
    double stepSize = 0.0;
    int blockAccepted = 0, blockTried = 0;
    bool reseeded = false;            // the pending job starts from a fresh geometry
};

// W walkers, each step s of walker w being job s * W + w + 1: every walker's step s is filed
// before any step s + 1, so a walker's next move is drawn once its last quench is filed.
struct HoppingStep {
    int walker = 0, step = 0, quench = 0;   // walker 1-based; quench = job number
    double energy = 0.0;                    // hartree; NaN: no minimum
    bool accepted = false;
    double lowest = 0.0;                    // hartree; NaN: none yet
};

struct HoppingRun {
    const RunSettings* settings = nullptr;
    std::vector<Walker> walkers;
    std::vector<HoppingStep> history;       // every filed quench, in filing order
    // The lowest quenched minimum of all walkers so far (hartree; packed, as filed).
    double lowestEnergy = std::numeric_limits<double>::infinity();
    std::vector<double> lowestGeometry;
};

int walkerCount(const HoppingRun& run);
int hoppingJobCount(const HoppingRun& run);

// Seeds every walker with one draw from the run's generator, in walker order.
HoppingRun startHopping(const RunSettings& settings, RandomGenerator& runRandom);

// The start geometry of job `number`: the first quench of a walker starts where a probe
// starts (drawStart), later ones from a move away from the walker's current state.
ProbeJob hoppingJob(HoppingRun& run, int number, const std::function<ProbeJob()>& drawStart);

// The Metropolis step of a filed quench, and its console line.
void fileHoppingStep(HoppingRun& run, const ProbeResult& result, FilingOutcome outcome, std::ostream& console);

// Per walker, the lowest energy and the step that first reached it.
void writeHoppingSummary(const HoppingRun& run, std::ostream& console);

// HOPPING.TXT: three header lines, then per filed quench "walker step quench E(eV)
// accepted lowest(eV)", whitespace-separated; NONE for a quench without a minimum.
void writeHoppingHistory(std::ostream& out, const HoppingRun& run, std::string_view clusterLabel);

}  // namespace clusmin
