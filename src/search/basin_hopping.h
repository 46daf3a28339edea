#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_settings.h"
#include "random/random_generator.h"
#include "search/executor.h"
#include "search/filing.h"
#include "search/filing_loop.h"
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
    int movesTried = 0, movesAccepted = 0;   // every filed step after the first quench
    int resets = 0;                   // filed steps that started from a fresh geometry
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
    std::string earlierHistory;             // HOPPING.TXT of the run a restart continues
    int earlierQuenches = 0;                // its last quench number; this run's go on from it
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

// What the walks need of their caller: writeFiles rewrites the result files and HOPPING.TXT
// on the filing loop's timer, at most once per writeInterval while the walkers run and only
// after a filed minimum (the caller writes them once more at the end); afterFiling sees
// every filed quench.
struct HoppingLoopHooks {
    std::chrono::milliseconds writeInterval{5000};
    std::function<void()> writeFiles;
    std::function<void(const ProbeResult&)> afterFiling;
};

// Files the walks' quenches in job order, starts[w] being walker w's first geometry. The
// catalog is sorted after every filing, so neither the console nor the catalog depends on
// when the files were written. A new minimum that finds the catalog full ends the walks.
LoopSummary walkHopping(HoppingRun& run, const Filing& filing, Executor& executor, const std::vector<ProbeJob>& starts,
                        const HoppingLoopHooks& hooks, const std::atomic<bool>& interrupt);

// Per walker: the lowest energy, the step that first reached it, the steps filed, the
// acceptance ratio of the moves, the final step size and the resets; then why the walks ended.
void writeHoppingSummary(const HoppingRun& run, const LoopSummary& summary, std::ostream& console);

// What a loose quench's worker compares with before it polishes: the filed minima, copied
// anew when an entry is added. Its staleness costs only a polish that turns out not to be needed.
struct KnownMinima {
    std::shared_ptr<const std::vector<MINIMUM_TYPE>> copy;
};
// With loose quenches (hopping.ini quenchTolerance), hands the job the catalog as it stands,
// and, with fileWindow and `windowed`, its ceiling: the lowest filed energy plus the window.
void attachKnownMinima(KnownMinima& known, const Filing& filing, ProbeJob& job, bool windowed = true);

// The quench lines of HOPPING.TXT, one per filed quench, numbered on after earlierQuenches;
// every search mode writes them.
void writeQuenchLines(std::ostream& out, std::span<const HoppingStep> history, int earlierQuenches);
// An earlier HOPPING.TXT whose first line is `title`: its text and its last quench number.
// False for another search's file or one of fewer than three lines.
bool readEarlierHistory(std::istream& earlier, std::string_view title, std::string& text, int& lastQuench);
// The walkers (or offspring slots) of darudiv.ini, each generator seeded by one draw from the
// run's, in walker order, each with hopping.ini's step size.
std::vector<Walker> seededWalkers(const RunSettings& settings, RandomGenerator& runRandom);

// HOPPING.TXT: three header lines, then per filed quench "walker step quench E(eV)
// accepted lowest(eV)", whitespace-separated; NONE for a quench without a minimum. A run
// that continues an earlier one keeps its file as it was and appends its own quenches.
void writeHoppingHistory(std::ostream& out, const HoppingRun& run, std::string_view clusterLabel);

// A restart continues the walks of the folder's HOPPING.TXT: its text is kept and the
// quench numbers go on after its last one. False (nothing kept) when `earlier` is not a
// history of this cluster.
bool continueHoppingHistory(HoppingRun& run, std::istream& earlier, std::string_view clusterLabel);

}  // namespace clusmin
