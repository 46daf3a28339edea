/*
 * Checks the rules of the basin-hopping walks and the text they leave behind. The walk tests run
 * walkHopping over a fake executor that finishes quenches in a chosen order, then join console and
 * files into one string and compare it with a reference walk. That comparison is meaningful
 * because the seeds are fixed and a fake result follows from its job, not from when it completes.
 * The table and history tests fill a HoppingRun by hand and check exact text.
 */
#include "search/basin_hopping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/result_files.h"
#include "elements/element_profile.h"
#include "random/random_generator.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

TEST(BasinHopping, MetropolisAcceptsDownhillAlwaysAndUphillByOneDraw) {
    struct Case {
        double current, proposed, kT;
    };
    const Case cases[] = {
        {-1.0, -1.5, 1e-4},      // downhill
        {-1.0, -1.0, 1e-4},      // level
        {-1.0, -0.9999, 1e-4},   // uphill by kT: probability 1/e
        {-1.0, -0.99, 1e-4},     // uphill by 100 kT: practically never
        {-1.0, -0.9999, 1e-2},   // uphill by kT/100: practically always
        {1e300, -1.0, 1e-4},     // no state yet (infinite energy): any quench is accepted
    };
    for (int seed = 1; seed <= 50; ++seed) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << seed << ": " << c.current << " -> " << c.proposed << ", kT " << c.kT);
            // Both generators start alike. The function draws from rng and the test replays the
            // expected draws on copy, so equal next words afterwards prove how many draws were
            // taken.
            RandomGenerator rng, copy;
            seedFromInteger(rng, std::uint32_t(seed));
            seedFromInteger(copy, std::uint32_t(seed));
            const bool accepted = metropolisAccepts(c.current, c.proposed, c.kT, rng);
            if (c.proposed <= c.current) {
                EXPECT_TRUE(accepted);
                EXPECT_EQ(nextRandomWord(rng), nextRandomWord(copy));   // no draw taken
            } else {
                // For the step from -1.0 to -0.9999 at kT 1e-4 the bound is exp(-1), about 0.37.
                // The comparison is strict, and evaluating it advances copy by the one word that
                // the next line relies on.
                EXPECT_EQ(accepted, nextUniform(copy) < std::exp(-(c.proposed - c.current) / c.kT));
                EXPECT_EQ(nextRandomWord(rng), nextRandomWord(copy));   // exactly one draw taken
            }
        }
    }
    RandomGenerator rng;
    seedFromInteger(rng, 7);
    // Comparisons with NaN are false, so a rule that accepts whatever is not higher would let this
    // energy in. It has to be refused.
    EXPECT_FALSE(metropolisAccepts(-1.0, std::nan(""), 1e-4, rng));
}

TEST(BasinHopping, StepSizeFollowsTheAcceptanceWithinItsBounds) {
    struct Case {
        double step;
        int accepted, tried;
        double target, expected;
    };
    const Case cases[] = {
        {1.0, 8, 10, 0.5, 1.1},                 // too many accepted: larger steps
        {1.0, 2, 10, 0.5, 1.0 / 1.1},           // too few: smaller
        {1.0, 5, 10, 0.5, 1.0},                 // on target
        {1.0, 10, 10, 0.0, 1.0},                // target 0 keeps the step
        {2.9, 10, 10, 0.5, maximumStepSize},    // bounded above
        {0.051, 0, 10, 0.5, minimumStepSize},   // bounded below
    };
    // The step changes by a factor of 1.1 and is then limited. An acceptance of 8 / 10 = 0.8
    // exceeds 0.5 and gives 1.1; 2.9 * 1.1 = 3.19 is cut to the maximum, and 0.051 / 1.1, about
    // 0.046, is raised to the minimum.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.step << " " << c.accepted << "/" << c.tried << " target " << c.target);
        EXPECT_DOUBLE_EQ(adaptedStepSize(c.step, c.accepted, c.tried, c.target), c.expected);
    }
}

// Completes the jobs in flight in an order of its own, one more at every awaitResult: in
// number order, newest first, or by a seeded draw. A job's result depends on its start alone,
// as a quench's does: one atom, at x = 100 m for m = 0..4 by where the start lies, with
// energies not in the order of m; some quenches fail, some end on a saddle.
struct ReorderingExecutor {
    enum class Order { inOrder, reverse, shuffled };
    Order order = Order::inOrder;
    // The fixed seed makes the shuffled order the same in each walk, since walk builds a new
    // executor.
    std::mt19937 draw{5};
    // Jobs submitted but not completed, keyed by number, so the first entry is the oldest and the
    // last the newest.
    std::map<int, ProbeJob> running;
    // Results that are complete but have not been asked for yet.
    std::map<int, ProbeResult> complete;

    static ProbeResult quench(const ProbeJob& job) {
        static constexpr double energyRank[5] = {3.0, 1.0, 4.0, 2.0, 5.0};
        // A start at x = 0.7 gives floor(2.1) = 2, and x = -1.9 gives 5 % 5 = 0. The sign is
        // dropped, so the index stays within 0 to 4.
        const int m = int(std::floor(std::fabs(job.start[0]) * 3.0)) % 5;
        ProbeResult r;
        r.number = job.number;
        // Failures and saddles go by the job number, so they strike the same quenches in whatever
        // order the jobs complete: 11, 22 and so on fail, 13, 26 and so on are saddles.
        r.success = job.number % 11 != 0;
        r.minimum = job.number % 13 != 0;
        // Well 4 is the lowest at -0.05 and well 1 the highest at -0.01.
        r.record.E0 = -0.01 * energyRank[m];
        r.record.X[0] = 100.0 * m;
        r.console = " QUENCH " + std::to_string(job.number) + "\n";
        return r;
    }

    Executor executor() {
        Executor e;
        // Submitting only stores the job; it is completed inside awaitResult. The callbacks keep a
        // pointer to this object, which must therefore outlive the Executor.
        e.submit = [this](ProbeJob job) { running[job.number] = std::move(job); };
        e.awaitResult = [this](int number, std::chrono::milliseconds) -> std::optional<ProbeResult> {
            // Completes one job per call, whether or not it is the one asked for.
            if (!running.empty()) {
                auto at = running.begin();
                if (order == Order::reverse) at = std::prev(running.end());
                if (order == Order::shuffled) std::advance(at, std::uniform_int_distribution<int>(0, int(running.size()) - 1)(draw));
                complete[at->first] = quench(at->second);
                running.erase(at);
            }
            // The awaited job may still be running; the caller then gets no result and has to ask
            // again, which lets another job complete.
            const auto found = complete.find(number);
            if (found == complete.end()) return std::nullopt;
            ProbeResult r = found->second;
            // A result is handed over once; asking for the same number again finds nothing.
            complete.erase(found);
            return r;
        };
        e.takeConsole = [](int) { return std::string(); };
        e.cancelAll = [this] {
            running.clear();
            complete.clear();
        };
        e.workerCount = 4;
        return e;
    }
};

struct HoppingWalkTest : ::testing::Test {
    testing::SettingsDir dir;
    RunSettings settings;

    HoppingWalkTest() {
        settings.workDir = dir.path();
        settings.model.profile = &xenonProfile();
        settings.model.atomCount = 1;
        settings.boxLength = 7.0;
        settings.search.probeCount = 3;
        // Five wells exist, so ten places cannot fill up. The full catalog test lowers this value
        // before it calls walk, which sizes its catalog from it.
        settings.search.catalogCapacity = 10;
        // Each of the 3 walkers makes a first quench and 30 steps, which gives the total of 3 * 31
        // = 93 in the expected lines.
        settings.hopping = HoppingSettings{true, 30, 3000.0, 0.5, 0.5};
    }

    // The console, MINIMA.TXT and HOPPING.TXT of the walks; `writes` counts the rewrites
    // while the walkers run.
    std::string walk(ReorderingExecutor::Order order, std::chrono::milliseconds writeInterval, int* writes = nullptr) {
        MinimumCatalog catalog = makeCatalog(settings.search.catalogCapacity);
        std::ostringstream console;
        RandomGenerator runRandom;
        seedFromInteger(runRandom, 17);
        HoppingRun run = startHopping(settings, runRandom);
        std::vector<ProbeJob> starts;
        // The starts lie at x = 0.05, 0.15 and 0.25, all in well 0, because 3 * 0.25 is still
        // below 1.
        for (int w = 0; w < walkerCount(run); ++w) starts.push_back(ProbeJob{.start = {0.1 * w + 0.05, 0.0, 0.0}});
        const auto writeHistory = [&] {
            writeFileAtomically(dir.path(), "HOPPING.TXT", [&](std::ostream& out) { writeHoppingHistory(out, run, "Xe 1+"); });
        };
        HoppingLoopHooks hooks;
        hooks.writeInterval = writeInterval;
        hooks.writeFiles = [&] {
            writeRunResultFiles(settings, catalog);
            writeHistory();
            if (writes) ++*writes;
        };
        ReorderingExecutor fake;
        fake.order = order;
        Executor e = fake.executor();
        const std::atomic<bool> interrupt{false};
        const LoopSummary summary = walkHopping(run, Filing{settings, catalog, console}, e, starts, hooks, interrupt);
        writeHoppingSummary(run, summary, console);
        // With a long interval the files may lag behind the walk or not exist, so both are written
        // once more before they are read.
        writeRunResultFiles(settings, catalog);
        writeHistory();
        return console.str() + "--- MINIMA.TXT\n" + dir.read("MINIMA.TXT") + "--- HOPPING.TXT\n" + dir.read("HOPPING.TXT");
    }
};

TEST_F(HoppingWalkTest, TheBytesDependNeitherOnTheOrderResultsArriveInNorOnWhenTheFilesAreWritten) {
    using Order = ReorderingExecutor::Order;
    // An hour outlasts the walk, so no rewrite falls due by time, while zero makes one due at
    // every filing.
    constexpr std::chrono::milliseconds never{std::chrono::hours(1)}, always{0};
    const std::string reference = walk(Order::inOrder, never);
    // The walks revisit minima found after lower ones, so the catalog numbering is at stake.
    EXPECT_NE(reference.find("OLD MINIMUM NO.   3"), std::string::npos) << reference;
    EXPECT_NE(reference.find("FAILED!"), std::string::npos);
    EXPECT_NE(reference.find("SADDLE POINT?"), std::string::npos);
    EXPECT_NE(reference.find(" WALKS COMPLETED AFTER QUENCH     93 OF     93\n"), std::string::npos) << reference;
    struct Case { const char* name; Order order; std::chrono::milliseconds interval; };
    const Case cases[] = {
        {"in order, files after every filing", Order::inOrder, always},
        {"newest first, files after every filing", Order::reverse, always},
        {"shuffled, files after every filing", Order::shuffled, always},
        {"shuffled, files at the end", Order::shuffled, never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int writes = 0;
        EXPECT_EQ(walk(c.order, c.interval, &writes), reference);
        if (c.interval == always) {
            // Guards the comparison above: equal bytes say something about rewriting only if the
            // files really were rewritten during the walk.
            EXPECT_GT(writes, 10);
        }
    }
}

TEST_F(HoppingWalkTest, ANewMinimumThatFindsTheCatalogFullEndsTheWalks) {
    settings.search.catalogCapacity = 2;
    const std::string bytes = walk(ReorderingExecutor::Order::shuffled, std::chrono::milliseconds(0));
    const std::size_t full = bytes.find(" CATALOG FULL (2 MINIMA): NEW MINIMUM OF PROBE NO. ");
    ASSERT_NE(full, std::string::npos) << bytes;
    // The walkers went on over the two stored minima until a third one came.
    EXPECT_NE(bytes.find("OLD MINIMUM NO."), std::string::npos);
    // The text searched for is 51 characters long, and the probe number stands right-aligned in
    // the four columns after it. stoi skips the leading blanks.
    const int quench = std::stoi(bytes.substr(full + 51, 4));
    std::ostringstream reason;
    // The closing line must name the same quench that found the catalog full, in a field of six
    // columns.
    reason << " WALKS ENDED AFTER QUENCH " << std::setw(6) << quench << " OF     93: CATALOG FULL\n";
    EXPECT_NE(bytes.find(reason.str()), std::string::npos) << bytes;
    EXPECT_NE(dir.read("MINIMA.TXT").find("        2 "), std::string::npos);
}

TEST(BasinHopping, TheClosingTableGivesEveryWalkersMovesStepSizeAndResets) {
    RunSettings settings;
    settings.hopping.stepsPerWalker = 40;
    HoppingRun run;
    // The run holds only a pointer, so settings is declared first and outlives it.
    run.settings = &settings;
    run.walkers.resize(2);
    // Energies are stored in atomic units and printed in eV: -0.1 * 27.21 = -2.721. The acceptance
    // is 17 / 40 = 0.4250.
    run.walkers[0].lowest = -0.1;
    run.walkers[0].lowestStep = 12;
    run.walkers[0].movesTried = 40;
    run.walkers[0].movesAccepted = 17;
    run.walkers[0].stepSize = 1.21;
    run.walkers[0].resets = 2;
    // This walker has no lowest energy and no tried moves, so both columns must read NONE, without
    // a division by zero.
    run.walkers[1].stepSize = 0.5;   // its only quench failed, and then the run was interrupted
    std::ostringstream console;
    // The total again counts the first quenches: 2 * (40 + 1) = 82.
    writeHoppingSummary(run, LoopSummary{LoopEnd::interrupted, 2}, console);
    EXPECT_EQ(console.str(),
              "\n WALKER       LOWEST E0(eV)   FIRST AT STEP   STEPS ACCEPTANCE   STEP SIZE  RESETS\n"
              "      1 -0.272100000000E+01              12      40     0.4250      1.2100       2\n"
              "      2                NONE                       0       NONE      0.5000       0\n"
              " WALKS INTERRUPTED AFTER QUENCH      2 OF     82\n");
}

TEST(BasinHopping, AContinuedHistoryKeepsTheEarlierWalksAndNumbersItsQuenchesOn) {
    RunSettings settings;
    settings.hopping.stepsPerWalker = 1;
    settings.hopping.temperature = 30.0;
    HoppingRun run;
    run.settings = &settings;
    run.walkers.resize(1);
    run.history.push_back(HoppingStep{1, 0, 1, -0.1, true, -0.1});
    // A quench without an energy carries NaN, which is printed as NONE, and leaves the lowest
    // energy as it was.
    run.history.push_back(HoppingStep{1, 1, 2, std::nan(""), false, -0.1});
    // This header and these energies differ from what the current run would print: it has one
    // walker, and -0.1 comes out as -2.721. Matching output therefore proves that the old text is
    // carried over as it stands.
    const std::string earlier =
        " BASIN-HOPPING WALKS FOR Xe 3+ DIM\n"
        " WALKERS     2  STEPS PER WALKER       0  TEMPERATURE(K)   3.0000E+01\n"
        " WALKER   STEP  QUENCH               E(eV) ACCEPTED          LOWEST(eV)\n"
        "      1      0       1 -0.272113862460E+01        T -0.272113862460E+01\n"
        "      2      0       2                NONE        F                NONE\n";
    {
        // Works on a copy, so that the refused history can be shown to change nothing and run
        // stays fresh for the accepted one.
        HoppingRun other = run;
        std::istringstream in(earlier);
        EXPECT_FALSE(continueHoppingHistory(other, in, "Xe 4+ DIM"));   // another cluster's walks
        EXPECT_TRUE(other.earlierHistory.empty());
        EXPECT_EQ(other.earlierQuenches, 0);
    }
    std::istringstream in(earlier);
    ASSERT_TRUE(continueHoppingHistory(run, in, "Xe 3+ DIM"));
    std::ostringstream out;
    writeHoppingHistory(out, run, "Xe 3+ DIM");
    // The two earlier quenches shift the numbering, so this run's quenches 1 and 2 appear as 3 and
    // 4. Walker and step numbers are not shifted.
    EXPECT_EQ(out.str(), earlier +
                             "      1      0       3 -0.272100000000E+01        T -0.272100000000E+01\n"
                             "      1      1       4                NONE        F -0.272100000000E+01\n");
}

}  // namespace
}  // namespace clusmin
