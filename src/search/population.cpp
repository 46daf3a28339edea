/*
 * Runs an evolutionary search in which each generation quenches one offspring per slot and a
 * population of limited size keeps the lowest distinct minima. runPopulation gives fileInOrder two
 * callbacks that share one PopulationRun: populationJob makes a start from the present members,
 * and filePopulationStep offers the result back to them and records it. What has been filed so far
 * therefore shapes the next offspring. Quench numbers count from 1 and fix both generation and
 * slot. Energies stay in hartree and become eV for output, while the filing window is converted
 * the other way.
 */
#include "search/population.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <numbers>

#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "catalog/minimum_type.h"
#include "catalog/result_files.h"
#include "io/fixed_field_writer.h"
#include "model/cluster_state.h"
#include "model/spin_orbit_field.h"
#include "search/hopping_moves.h"
#include "search/start_relax.h"
#include "search/start_geometry.h"
#include "units/units.h"

namespace clusmin {
namespace {

using Rotation = std::array<std::array<double, 3>, 3>;

// A rotation drawn uniformly (a unit quaternion from three uniforms, Shoemake's method).
Rotation randomRotation(RandomGenerator& rng) {
    // Three uniforms are drawn in a fixed left-to-right order, so a generator state always gives
    // the same rotation.
    const double u1 = nextUniform(rng), u2 = nextUniform(rng), u3 = nextUniform(rng);
    // Since a * a + b * b = 1, the quaternion has unit length, which the matrix below needs to be
    // a pure rotation. For u1 = u2 = 0 it is (0, 1, 0, 0), a half turn about y with diagonal -1,
    // 1, -1.
    const double a = std::sqrt(1.0 - u1), b = std::sqrt(u1);
    const double tau = 2.0 * std::numbers::pi;
    const double x = a * std::sin(tau * u2), y = a * std::cos(tau * u2);
    const double z = b * std::sin(tau * u3), w = b * std::cos(tau * u3);
    return {{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w)},
             {2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w)},
             {2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y)}}};
}

// v (packed, n atoms) turned by r about its centroid, which goes to the origin.
std::vector<double> turned(std::span<const double> v, int n, const Rotation& r) {
    // Centring puts both parents of a splice on the same origin, so a plane near z = 0 passes
    // through the middle of each.
    const std::array<double, 3> c = packedCentroid(v, n);
    std::vector<double> out(std::size_t(3 * n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            double sum = 0.0;
            for (int b = 0; b < 3; ++b) sum += r[std::size_t(a)][std::size_t(b)] * (v[std::size_t(b * n + i)] - c[std::size_t(b)]);
            out[std::size_t(a * n + i)] = sum;
        }
    }
    return out;
}

// Used both to write the heading and to recognise an earlier history, so a change here stops older
// files from matching.
std::string historyTitle(std::string_view clusterLabel) { return " POPULATION SEARCH FOR " + std::string(clusterLabel); }

// Returns -1 for an empty population; on equal energies the earlier member stays.
int lowestMember(const PopulationRun& run) {
    int best = -1;
    for (int k = 0; k < int(run.members.size()); ++k)
        if (best < 0 || run.members[std::size_t(k)].record.E0 < run.members[std::size_t(best)].record.E0) best = k;
    return best;
}

// The first member of the highest energy; the population is not empty.
int worstMember(const PopulationRun& run) {
    int worst = 0;
    for (int k = 1; k < int(run.members.size()); ++k)
        if (run.members[std::size_t(k)].record.E0 > run.members[std::size_t(worst)].record.E0) worst = k;
    return worst;
}

// NaN stands for an empty population, so callers test with isfinite or with a comparison written
// to be true for NaN.
double lowestEnergy(const PopulationRun& run) {
    const int best = lowestMember(run);
    return best < 0 ? std::numeric_limits<double>::quiet_NaN() : run.members[std::size_t(best)].record.E0;
}

// tournamentSize members drawn with replacement (never `excluded`); the lowest wins, the
// first drawn on a tie.
int tournament(const PopulationRun& run, RandomGenerator& rng, int excluded) {
    // The excluded member is left out of the count, and at least one other member must remain.
    const int pool = int(run.members.size()) - (excluded >= 0 ? 1 : 0);
    int winner = -1;
    for (int t = 0; t < tournamentSize; ++t) {
        // The bound covers a product that rounds up to pool. With 5 members and member 2 excluded,
        // k is drawn from 0 to 3 and the next line moves 2 to 3 and 3 to 4, so the others stay
        // equally likely.
        int k = std::min(pool - 1, int(nextUniform(rng) * pool));
        if (excluded >= 0 && k >= excluded) ++k;
        if (winner < 0 || run.members[std::size_t(k)].record.E0 < run.members[std::size_t(winner)].record.E0) winner = k;
    }
    return winner;
}

}  // namespace

int offspringCount(const PopulationRun& run) { return int(run.slots.size()); }

int populationJobCount(const PopulationRun& run) {
    // The extra one is the generation of first starts: 10 slots and 20 steps make 210 quenches.
    return offspringCount(run) * (run.settings->hopping.stepsPerWalker + 1);
}

PopulationRun startPopulation(const RunSettings& settings, RandomGenerator& runRandom) {
    PopulationRun run;
    // Kept as a pointer, so the settings must outlive the run.
    run.settings = &settings;
    run.slots = seededWalkers(settings, runRandom);
    return run;
}

// The child takes the atoms of the first parent above a horizontal plane and those of the second
// below it, after each parent has been turned at random. The plane must give n atoms in total with
// at least one from each parent; among such planes the one nearest the centroid is taken. Without
// one, atoms are picked by rank in height instead.
Splice cutAndSplice(std::span<const double> a, std::span<const double> b, int n, RandomGenerator& rng) {
    const std::vector<double> ta = turned(a, n, randomRotation(rng));
    const std::vector<double> tb = turned(b, n, randomRotation(rng));
    const auto za = [&](int i) { return ta[std::size_t(2 * n + i)]; };
    const auto zb = [&](int i) { return tb[std::size_t(2 * n + i)]; };
    // The counts change only where the plane passes an atom: try one height between every
    // two neighbouring heights of either parent.
    std::vector<double> heights;
    for (int i = 0; i < n; ++i) {
        heights.push_back(za(i));
        heights.push_back(zb(i));
    }
    std::sort(heights.begin(), heights.end());
    bool found = false;
    double cut = 0.0, nearest = INFINITY;
    for (std::size_t k = 1; k < heights.size(); ++k) {
        const double lo = heights[k - 1], hi = heights[k];
        // Equal heights leave no room for a plane between them; skipping them keeps atoms off the
        // plane, where neither strict test would count them.
        if (!(hi > lo)) continue;
        const double h = 0.5 * (lo + hi);
        int above = 0, below = 0;
        for (int i = 0; i < n; ++i) {
            if (za(i) > h) ++above;
            if (zb(i) < h) ++below;
        }
        // For heights 2, 0.5, -2.5 in the first parent and 1, 0, -1 in the second, h = 0.25 gives
        // 2 + 2 atoms and fails, while h = -0.5 gives 2 + 1 = 3 and fits.
        if (above + below != n || above < 1 || below < 1) continue;
        // Distance of the gap, not of its midpoint, from the centroid: a gap from -1 to 0 counts
        // as 0, one from 0.5 to 1 as 0.5. On a tie the lower gap stays.
        const double distance = lo <= 0.0 && hi >= 0.0 ? 0.0 : std::min(std::abs(lo), std::abs(hi));
        if (distance < nearest) {
            nearest = distance;
            cut = h;
            found = true;
        }
    }
    Splice s;
    if (found) {
        for (int i = 0; i < n; ++i) {
            if (za(i) > cut) s.fromFirst.push_back(i);
            if (zb(i) < cut) s.fromSecond.push_back(i);
        }
    } else {
        std::vector<int> order(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) order[std::size_t(i)] = i;
        int above = 0;
        for (int i = 0; i < n; ++i) above += za(i) > 0.0 ? 1 : 0;
        // Each parent gives at least one atom: with n = 5 and all five above zero, the split is 4
        // and 1. A single atom comes from the first parent, and is handled apart because clamp
        // needs its lower bound not to exceed its upper.
        above = n < 2 ? n : std::clamp(above, 1, n - 1);
        std::vector<int> high = order, low = order;
        std::stable_sort(high.begin(), high.end(), [&](int i, int j) { return za(i) > za(j); });
        std::stable_sort(low.begin(), low.end(), [&](int i, int j) { return zb(i) < zb(j); });
        s.fromFirst.assign(high.begin(), high.begin() + above);
        s.fromSecond.assign(low.begin(), low.begin() + (n - above));
    }
    s.child.assign(std::size_t(3 * n), 0.0);
    // Runs on across both parts, whose sizes add up to n, so the first parent's atoms fill the
    // front of each component block and the second's the rest. Coordinates come from the turned
    // copies, the frame in which the plane was chosen.
    int at = 0;
    for (const auto& [part, source] : {std::pair{&s.fromFirst, &ta}, std::pair{&s.fromSecond, &tb}}) {
        for (int i : *part) {
            for (int c = 0; c < 3; ++c) s.child[std::size_t(c * n + at)] = (*source)[std::size_t(c * n + i)];
            ++at;
        }
    }
    return s;
}

// Gives the index of the first member that is the same minimum, or -1. Orientation and reordering
// happen on copies, so neither the record nor the members change.
int duplicateMember(const PopulationRun& run, const MINIMUM_TYPE& record) {
    const RunSettings& s = *run.settings;
    const int n = s.model.atomCount;
    const bool field = fieldActs(s.model.switches);
    MINIMUM_TYPE found = record;
    if (field) orientStandard(found, n, DiagnosticSink{});
    for (int k = 0; k < int(run.members.size()); ++k) {
        // A copy: the identity test reorders the atoms of the one it is given as stored.
        MINIMUM_TYPE stored = run.members[std::size_t(k)].record;
        if (field) orientStandard(stored, n, DiagnosticSink{});
        if (sameMinimumReorderingStored(found, stored, s.gradientMethod.minimumStep, n)) return k;
    }
    return -1;
}

bool offerToPopulation(PopulationRun& run, const MINIMUM_TYPE& record, int generation, int quench) {
    // Energies that are not finite stay out because they would upset the comparisons that rank
    // members. The duplicate test comes before the size test, so one minimum cannot hold two
    // places even while there is room.
    if (!std::isfinite(record.E0) || duplicateMember(run, record) >= 0) return false;
    const int n = run.settings->model.atomCount;
    PopulationMember m{record, packedCoordinates(record, n), std::vector<double>(record.Q.begin(), record.Q.begin() + n),
                       generation, quench};
    if (int(run.members.size()) < run.settings->hopping.populationSize) {
        run.members.push_back(std::move(m));
        return true;
    }
    const int worst = worstMember(run);
    // Strictly lower, so an equal energy does not replace a member. With -3, -2 and -1 in a full
    // population, -1.5 takes the place of -1.
    if (!(record.E0 < run.members[std::size_t(worst)].record.E0)) return false;
    run.members[std::size_t(worst)] = std::move(m);
    return true;
}

void raiseCeilingToTheWorstMember(const PopulationRun& run, ProbeJob& job) {
    const RunSettings& s = *run.settings;
    // An infinite ceiling sets no limit to raise, and a population that is still short has room
    // whatever the energy of its worst member.
    if (!std::isfinite(job.fileCeiling) || int(run.members.size()) < s.hopping.populationSize) return;
    const double worst = run.members[std::size_t(worstMember(run))].record.E0;
    // The ceiling can rise but not fall. A worst member 2 eV above some reference with a window of
    // 0.5 eV lifts a lower ceiling to 2.5 eV above it, so an offspring able to beat that member is
    // not cut off.
    job.fileCeiling = std::max(job.fileCeiling, worst + s.hopping.fileWindow / hartreeInEv);
}

bool fillsPopulation(const PopulationRun& run, int number) {
    // With 10 slots, quench 10 is still generation 1 and quench 11 opens generation 2. The answer
    // can turn true again later, when a stale population has been cleared.
    const int generation = (number - 1) / offspringCount(run) + 1;
    return generation == 1 || int(run.members.size()) < run.settings->hopping.populationSize;
}

ProbeJob populationJob(PopulationRun& run, int number, const std::function<ProbeJob()>& drawStart) {
    const RunSettings& s = *run.settings;
    const int n = s.model.atomCount;
    const int slots = offspringCount(run);
    const int generation = (number - 1) / slots + 1;
    // Each slot draws from its own walker's generator, so the numbers one slot draws do not shift
    // those of another.
    Walker& w = run.slots[std::size_t((number - 1) % slots)];
    ProbeJob job;
    if (generation == 1) {
        job = drawStart();
        // First starts that are not random go to the quench as drawn.
        if (randomFirstStarts(s)) relaxFarStart(s, job);
    } else if (fillsPopulation(run, number)) {
        // Failed quenches and duplicates leave the population short: fill it first.
        ClusterState cluster = makeClusterState(n);
        randomStart(s, cluster, w.random);
        job.start.assign(std::size_t(3 * n), 0.0);
        packCoordinates(cluster, job.start);
        relaxFarStart(s, job);
    } else if (nextUniform(w.random) < s.hopping.mutationShare || n < 2) {
        // With a mutation share of 0.3, a draw of 0.25 mutates and 0.4 splices. A single atom
        // mutates whatever the draw, since it cannot be divided between two parents.
        const PopulationMember& parent = run.members[std::size_t(tournament(run, w.random, -1))];
        job.start = parent.geometry;
        // The move reads its state from the walker, so geometry, charges and step size are set
        // afresh; otherwise those of the slot's previous parent would be used.
        w.current = parent.geometry;
        w.charges = parent.charges;
        w.stepSize = s.hopping.stepSize;
        const HoppingMove move = chooseMove(s.hopping, w.random, n);
        const std::vector<double>& best = run.members[std::size_t(lowestMember(run))].geometry;
        // The enum value is the index, so the table and the enum must keep the same order. The
        // lowest geometry is passed as a view into the population, which does not change during
        // the call.
        moveTable()[std::size_t(move)].apply(w, job.start, MoveInput{n, best});
    } else {
        const int first = tournament(run, w.random, -1);
        // Excluding the first parent makes the two parents different members.
        const int second = tournament(run, w.random, first);
        job.start = cutAndSplice(run.members[std::size_t(first)].geometry, run.members[std::size_t(second)].geometry, n,
                                 w.random)
                        .child;
        relaxFarStart(s, job);
    }
    // Most offspring relax into minima already filed; the filing tests only the others.
    job.deferStationaryTest = true;
    return job;
}

void filePopulationStep(PopulationRun& run, const ProbeResult& result, FilingOutcome outcome, std::ostream& console) {
    const int slots = offspringCount(run);
    // Undoes the numbering of populationJob and must match it: with 10 slots, quench 23 is
    // generation 3, slot 2, printed as walker 3.
    const int generation = (result.number - 1) / slots + 1;
    const int slot = (result.number - 1) % slots;
    // The outcome, not result.minimum: a deferred stationary test is decided by the filing.
    const bool quenched = outcome == FilingOutcome::oldMinimum || outcome == FilingOutcome::newMinimum;
    // A quench above the filing window is not filed, but the selection is the same: it enters
    // with its loose energy and geometry when it beats the worst member.
    const bool offered = quenched || outcome == FilingOutcome::aboveWindow;
    // Has to be read before the offer, which may change the lowest member.
    const double before = lowestEnergy(run);
    const bool entered = offered && offerToPopulation(run, result.record, generation, result.number);
    const double lowest = lowestEnergy(run);
    // Written as a negation so that the first member of an empty population, where before is NaN,
    // also counts as an improvement.
    if (entered && !(lowest >= before)) run.improvedAt = generation;
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    // A rejected quench still shows its energy; NONE is left for one that gave nothing to offer.
    const double shown = offered ? result.record.E0 : none;
    run.history.push_back(HoppingStep{slot + 1, generation, result.number, shown, entered, lowest});
    console << " WALKER " << fieldI(slot + 1, 4) << " STEP " << fieldI(generation, 5) << " E(eV)=";
    if (std::isfinite(shown)) {
        console << fieldE(shown * hartreeInEv, 20, 12);
    } else {
        console << fieldA("NONE", 20);
    }
    console << (entered ? " ACCEPTED" : " REJECTED") << " LOWEST";
    if (std::isfinite(lowest)) {
        console << fieldE(lowest * hartreeInEv, 20, 12) << "\n";
    } else {
        console << fieldA("NONE", 20) << "\n";
    }
    const int stale = run.settings->hopping.epochGenerations;
    const bool full = int(run.members.size()) >= run.settings->hopping.populationSize;
    // A setting of 0 turns this off, and a population that is not full is left to fill. With 20
    // generations allowed and the last improvement in generation 5, the clearing comes in
    // generation 25.
    if (stale > 0 && full && generation - run.improvedAt >= stale) {
        // Only the members go, and the history stays. fillsPopulation then turns true, so the next
        // jobs are random starts until the population is full again, and the count of stale
        // generations begins anew.
        run.members.clear();
        run.improvedAt = generation;
        console << " POPULATION STARTED AFRESH AFTER QUENCH " << fieldI(result.number, 6) << ": NO LOWER MEMBER IN "
                << fieldI(stale, 6) << " GENERATIONS\n";
    }
}

void writePopulationSummary(const PopulationRun& run, const LoopSummary& summary, std::ostream& console) {
    // Indices are sorted in place of the members, since the run is read-only here and members are
    // large.
    std::vector<int> order(run.members.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return run.members[std::size_t(a)].record.E0 < run.members[std::size_t(b)].record.E0;
    });
    console << "\n MEMBER              E0(eV)  GENERATION  QUENCH\n";
    for (std::size_t k = 0; k < order.size(); ++k) {
        const PopulationMember& m = run.members[std::size_t(order[k])];
        console << " " << fieldI(int(k + 1), 6) << fieldE(m.record.E0 * hartreeInEv, 20, 12) << fieldI(m.generation, 12)
                << fieldI(m.quench, 8) << "\n";
    }
    const int quenches = populationJobCount(run);
    const std::string counts = " AFTER QUENCH " + fieldI(summary.lastFiled, 6) + " OF " + fieldI(quenches, 6);
    switch (summary.end) {
    case LoopEnd::completed: console << " POPULATION SEARCH COMPLETED" << counts << "\n"; break;
    case LoopEnd::catalogFull: console << " POPULATION SEARCH ENDED" << counts << ": CATALOG FULL\n"; break;
    case LoopEnd::interrupted: console << " POPULATION SEARCH INTERRUPTED" << counts << "\n"; break;
    }
}

void writePopulationHistory(std::ostream& out, const PopulationRun& run, std::string_view clusterLabel) {
    const HoppingSettings& h = run.settings->hopping;
    // An earlier history brings its own heading, so a continued file keeps a single one.
    if (!run.earlierHistory.empty()) {
        out << run.earlierHistory;
    } else {
        out << historyTitle(clusterLabel) << "\n";
        out << " OFFSPRING PER GENERATION " << fieldI(offspringCount(run), 5) << "  GENERATIONS "
            << fieldI(h.stepsPerWalker + 1, 7) << "  POPULATION " << fieldI(h.populationSize, 5) << "\n";
        out << " WALKER   STEP  QUENCH               E(eV) ACCEPTED          LOWEST(eV)\n";
    }
    writeQuenchLines(out, run.history, run.earlierQuenches);
}

bool continuePopulationHistory(PopulationRun& run, std::istream& earlier, std::string_view clusterLabel) {
    return readEarlierHistory(earlier, historyTitle(clusterLabel), run.earlierHistory, run.earlierQuenches);
}

LoopSummary runPopulation(const Filing& filing, Executor& executor, RandomGenerator& runRandom,
                          const std::function<ProbeJob(int slot)>& firstStart,
                          const std::function<void(const ProbeResult&, const std::string& state)>& onFiled,
                          const std::atomic<bool>& interrupt) {
    const RunSettings& s = filing.settings;
    PopulationRun run = startPopulation(s, runRandom);
    const int slots = offspringCount(run);
    // Leaves before the generation arithmetic, which divides by the number of slots.
    if (slots == 0) return LoopSummary{};
    // Drawn before any quench is filed, as hopping's walkers are: a rewritten reference file
    // cannot change them.
    std::vector<ProbeJob> starts;
    for (int k = 0; k < slots; ++k) starts.push_back(firstStart(k));
    const ResultFileContext files{s.workDir, s.model.profile->symbol, s.model.atomCount, s.modelDescription, {}};
    if (s.search.startMode == 1) {
        // The old file must be read before the first writeHistory, which replaces it as a whole.
        std::ifstream earlier(s.workDir / "HOPPING.TXT");
        if (earlier) continuePopulationHistory(run, earlier, clusterLabel(files));
    }
    const auto writeHistory = [&] {
        writeFileAtomically(s.workDir, "HOPPING.TXT",
                            [&](std::ostream& out) { writePopulationHistory(out, run, clusterLabel(files)); });
    };
    // Each filing would cost a rewrite of the whole catalog: on the loop's timer, as walks are.
    constexpr std::chrono::milliseconds writeInterval{5000};
    KnownMinima known;   // as hopping's walkers: loose quenches skip the polish of known minima
    const LoopSummary summary = fileInOrder(
        filing, executor, populationJobCount(run), slots,
        [&](int number) {
            // A start that fills the population is filed wherever it ends: the population needs it.
            const bool fills = fillsPopulation(run, number);
            // The index stays in range because populationJob calls this in generation 1 alone,
            // where number runs from 1 to the number of slots.
            ProbeJob job = populationJob(run, number, [&] { return starts[std::size_t(number - 1)]; });
            attachKnownMinima(known, filing, job, !fills);
            // Comes last because it adjusts whatever ceiling the job carries by then.
            raiseCeilingToTheWorstMember(run, job);
            return job;
        },
        [&](const ProbeResult& result, FilingOutcome outcome) {
            // Filed first, so that the lowest energy reported below includes this result. Just
            // after a clearing there is none, and that part of the text is left out.
            filePopulationStep(run, result, outcome, filing.console);
            if (!onFiled) return;
            std::ostringstream state;
            state << ", generation " << (result.number - 1) / slots + 1;
            const double lowest = lowestEnergy(run);
            if (std::isfinite(lowest)) state << ", lowest " << std::fixed << std::setprecision(6) << lowest * hartreeInEv << " eV";
            onFiled(result, state.str());
        },
        // A full catalog still lets offspring relax into its minima; only a new one ends the search.
        FilingPolicy{.stopWhenFull = false,
                     .soonestWrite = writeInterval,
                     .latestWrite = writeInterval,
                     .timedWrite =
                         [&] {
                             writeRunResultFiles(s, filing.catalog);
                             writeHistory();
                         }},
        interrupt);
    writePopulationSummary(run, summary, filing.console);
    // Steps filed since the last timed write would otherwise be missing from the file.
    writeHistory();
    return summary;
}

}  // namespace clusmin
