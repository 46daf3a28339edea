#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <ostream>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"
#include "random/random_generator.h"
#include "search/basin_hopping.h"
#include "search/executor.h"
#include "search/filing.h"
#include "search/filing_loop.h"
#include "search/probe_job.h"

namespace clusmin {

// A genetic search (hopping.ini: method population). The walkers of darudiv.ini are K
// offspring slots: job (g - 1) * K + s is offspring s of generation g. Generation 1 starts
// where hopping's first quenches start; later jobs are random starts while the population
// holds fewer than populationSize members, then each is a mutation of one parent by the move
// table (probability mutationShare) or a cut-and-splice crossover of two. Job j is made once
// job j - K is filed, from the population as it stands then, so it is fixed by j alone.

// One relaxed cluster of the population, as filed.
struct PopulationMember {
    MINIMUM_TYPE record;             // for the identity test
    std::vector<double> geometry;    // packed
    std::vector<double> charges;
    int generation = 0, quench = 0;  // when it entered
};

struct PopulationRun {
    const RunSettings* settings = nullptr;
    // Per offspring slot its generator (every draw of its jobs) and the scratch state the
    // moves of the table read (step size, the parent's charges).
    std::vector<Walker> slots;
    std::vector<PopulationMember> members;   // in order of entry, the worst replaced in place
    std::vector<HoppingStep> history;        // every filed quench, in filing order
    std::string earlierHistory;              // HOPPING.TXT of the search a restart continues
    int earlierQuenches = 0;                 // its last quench number; this run's go on from it
    int improvedAt = 0;                      // generation that last lowered the epoch's lowest member
};

// Parents are chosen by tournaments of this many members drawn with replacement: the lowest
// energy wins. The pressure depends on the ranks only, not on the energy scale of the gas.
inline constexpr int tournamentSize = 3;

int offspringCount(const PopulationRun& run);
int populationJobCount(const PopulationRun& run);

// Seeds every slot with one draw from the run's generator, in slot order.
PopulationRun startPopulation(const RunSettings& settings, RandomGenerator& runRandom);

// Deaven-Ho crossover of packed geometries a and b of n atoms: each is turned by a random
// rotation about its centroid and cut by the plane z = h; the child holds the atoms of a
// above the plane and those of b below it (in that order, in the turned frame). h is the
// height nearest the centroids at which the two parts hold n atoms with each part non-empty;
// when no height does, the fromFirst highest atoms of a (those above the centroid) and the
// lowest of b are taken.
struct Splice {
    std::vector<double> child;               // packed
    std::vector<int> fromFirst, fromSecond;  // the parent atoms of child atoms 0.. and fromFirst.size()..
};
Splice cutAndSplice(std::span<const double> a, std::span<const double> b, int n, RandomGenerator& rng);

// Index of the member the identity test matches to record, or -1.
int duplicateMember(const PopulationRun& run, const MINIMUM_TYPE& record);

// Selection: a minimum that duplicates no member enters while the population is not full,
// and afterwards when it is lower than the worst member, which it replaces.
bool offerToPopulation(PopulationRun& run, const MINIMUM_TYPE& record, int generation, int quench);

// With fileWindow and a full population, a job's ceiling is at least the worst member plus the
// window: an offspring below it is polished, tested and filed, so every member is polished;
// one above it is offered with its loose energy, which cannot beat the worst member (that only
// falls while the population is full; after a fresh start by epochGenerations the jobs made
// before it keep their ceiling, and such an offspring may enter the emptied population loose).
// The selection is then that of a run without the window as long as no polish would have
// lowered a skipped offspring by more than the window; at Xe50+ SO a loose end point
// (1e-4 hartree/bohr) lay up to 0.7 eV above its polished minimum.
void raiseCeilingToTheWorstMember(const PopulationRun& run, ProbeJob& job);

// Whether job `number` is a start that fills the population (generation 1, or a population
// left short by failed quenches and duplicates) rather than an offspring of its members.
bool fillsPopulation(const PopulationRun& run, int number);

// The start geometry of job `number` (drawStart: generation 1, where a probe starts).
ProbeJob populationJob(PopulationRun& run, int number, const std::function<ProbeJob()>& drawStart);

// The selection of a filed quench, and its console line (hopping's: walker = slot, step =
// generation, accepted = entered the population, lowest = the population's lowest). With
// epochGenerations, a full population whose lowest member has stood that many generations is
// emptied here, so the next jobs refill it from random starts; filed in job order, the
// restart falls at the same quench on every executor.
void filePopulationStep(PopulationRun& run, const ProbeResult& result, FilingOutcome outcome, std::ostream& console);

// The final population by energy and why the search ended; HOPPING.TXT in hopping's layout
// (a restart keeps the earlier file and appends its quenches).
void writePopulationSummary(const PopulationRun& run, const LoopSummary& summary, std::ostream& console);
void writePopulationHistory(std::ostream& out, const PopulationRun& run, std::string_view clusterLabel);

// A restart continues the folder's HOPPING.TXT of a population search of this cluster;
// false (nothing kept) for any other file. The population itself starts afresh.
bool continuePopulationHistory(PopulationRun& run, std::istream& earlier, std::string_view clusterLabel);

// The whole search: firstStart(s) makes the first generation's job of slot s (0-based),
// called in slot order after the slots are seeded. Result files are rewritten at most every
// few seconds and at the end, HOPPING.TXT with them; onFiled runs after every filed quench
// with the search's state for a progress line (its generation and lowest energy). The
// catalog is sorted after every filing; a new minimum that finds it full ends the search.
LoopSummary runPopulation(const Filing& filing, Executor& executor, RandomGenerator& runRandom,
                          const std::function<ProbeJob(int slot)>& firstStart,
                          const std::function<void(const ProbeResult&, const std::string& state)>& onFiled,
                          const std::atomic<bool>& interrupt);

}  // namespace clusmin
