#include "search/filing_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/read_catalog.h"
#include "elements/element_profile.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

// An executor whose results arrive in an order the test chooses: every awaitResult call lets
// the next result of `arrivalOrder` arrive (once it was submitted), then answers.
struct FakeExecutor {
    std::map<int, ProbeResult> results;   // what each job will return
    std::deque<int> arrivalOrder;
    std::set<int> arrived;
    std::vector<int> submitted;
    int cancels = 0;

    Executor executor() {
        Executor e;
        e.submit = [this](ProbeJob job) { submitted.push_back(job.number); };
        e.awaitResult = [this](int number, std::chrono::milliseconds) -> std::optional<ProbeResult> {
            if (!arrivalOrder.empty() && std::count(submitted.begin(), submitted.end(), arrivalOrder.front()) > 0) {
                arrived.insert(arrivalOrder.front());
                arrivalOrder.pop_front();
            }
            if (arrived.count(number) == 0) return std::nullopt;
            ProbeResult r = results.at(number);
            r.number = number;
            return r;
        };
        e.takeConsole = [](int) { return std::string(); };
        e.cancelAll = [this] { ++cancels; };
        return e;
    }
};

// A minimum of one atom at x = k, so that every k is a distinct minimum.
ProbeResult minimumAt(int k) {
    ProbeResult r;
    r.success = true;
    r.minimum = true;
    r.record.E0 = -0.01 * k;
    r.record.X[0] = 100.0 * k;
    r.console = " lines of " + std::to_string(k) + "\n";
    return r;
}

struct FilingLoopTest : ::testing::Test {
    RunSettings settings;
    MinimumCatalog catalog = makeCatalog(10);
    std::ostringstream console;
    FakeExecutor fake;
    std::atomic<bool> interrupt{false};
    std::vector<int> filedOrder;
    StationaryTest pendingTest;
    QuenchPolish polish;

    FilingLoopTest() {
        settings.model.profile = &xenonProfile();
        settings.model.atomCount = 1;
        settings.search.catalogCapacity = 10;
    }

    LoopSummary run(int count, int lookahead, std::function<ProbeJob(int)> makeJob = {}) {
        if (!makeJob) makeJob = [](int) { return ProbeJob{}; };
        Executor e = fake.executor();
        const Filing filing{settings, catalog, console, pendingTest ? &pendingTest : nullptr, polish ? &polish : nullptr};
        return fileInOrder(filing, e, count, lookahead, makeJob,
                           [&](const ProbeResult& r, FilingOutcome) { filedOrder.push_back(r.number); },
                           FilingPolicy{.stopWhenFull = true, .writeFiles = false}, interrupt);
    }
};

TEST_F(FilingLoopTest, FilesInNumberOrderWhateverOrderResultsArriveIn) {
    for (int k = 1; k <= 4; ++k) fake.results[k] = minimumAt(k);
    fake.results[3].success = false;   // a failed minimization is reported in its turn
    fake.arrivalOrder = {2, 1, 4, 3};
    const LoopSummary summary = run(4, 3);
    EXPECT_EQ(summary.end, LoopEnd::completed);
    EXPECT_EQ(summary.lastFiled, 4);
    EXPECT_EQ(filedOrder, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(catalog.count, 3);
    EXPECT_EQ(console.str(),
              " lines of 1\n NEW MINIMUM!\n\n lines of 2\n NEW MINIMUM!\n\n lines of 3\n"
              " PROBE NO.    3 FAILED!\n lines of 4\n NEW MINIMUM!\n\n");
    // Never more than the look-ahead in flight: job 4 is made only once job 1 is filed.
    EXPECT_EQ(fake.submitted, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(FilingLoopTest, WhatTheSearchWritesForAFiledQuenchIsOutBeforeTheNextIsAwaited) {
    // A watcher of the console (a user, a benchmark timing the first reach) sees a quench's
    // walker line as soon as it is filed, however long the next job takes.
    struct Recorder : std::stringbuf {
        std::string flushed;
        int sync() override {
            flushed = str();
            return 0;
        }
    } buffer;
    std::ostream watched(&buffer);
    for (int k = 1; k <= 3; ++k) fake.results[k] = minimumAt(k);
    fake.arrivalOrder = {1, 2, 3};
    Executor inner = fake.executor();
    Executor e = inner;
    std::vector<std::string> outWhenAwaited;
    e.awaitResult = [&](int number, std::chrono::milliseconds wait) {
        outWhenAwaited.push_back(buffer.flushed);
        return inner.awaitResult(number, wait);
    };
    const Filing filing{settings, catalog, watched};
    fileInOrder(filing, e, 3, 1, [](int) { return ProbeJob{}; },
                [&](const ProbeResult& r, FilingOutcome) { watched << " WALKER LINE " << r.number << "\n"; },
                FilingPolicy{.stopWhenFull = true, .writeFiles = false}, interrupt);
    ASSERT_EQ(outWhenAwaited.size(), 3u);
    EXPECT_NE(outWhenAwaited[1].find(" WALKER LINE 1\n"), std::string::npos) << outWhenAwaited[1];
    EXPECT_NE(outWhenAwaited[2].find(" WALKER LINE 2\n"), std::string::npos) << outWhenAwaited[2];
}

TEST_F(FilingLoopTest, AnErrorStopsTheRunAfterEveryEarlierJobIsFiled) {
    for (int k = 1; k <= 4; ++k) fake.results[k] = minimumAt(k);
    fake.results[3].error = ProbeError::stopped;
    fake.results[3].errorMessage = "global.ini: no admissible position";
    fake.arrivalOrder = {3, 4, 1, 2};
    try {
        run(4, 4);
        FAIL() << "the error must stop the run";
    } catch (const RunStopped& stop) {
        EXPECT_STREQ(stop.what(), "global.ini: no admissible position");
    }
    EXPECT_EQ(filedOrder, (std::vector<int>{1, 2}));
    EXPECT_GE(fake.cancels, 1);
}

TEST_F(FilingLoopTest, ASetUpErrorMakesNoFurtherJobAndStopsInItsTurn) {
    for (int k = 1; k <= 5; ++k) fake.results[k] = minimumAt(k);
    fake.arrivalOrder = {1, 2, 3, 4, 5};
    EXPECT_THROW(run(5, 5,
                     [](int k) {
                         if (k == 3) stopRun("MIN_001.TXT: cannot open the reference minimum");
                         return ProbeJob{};
                     }),
                 RunStopped);
    EXPECT_EQ(fake.submitted, (std::vector<int>{1, 2}));
    EXPECT_EQ(filedOrder, (std::vector<int>{1, 2}));
}

TEST_F(FilingLoopTest, APendingStationaryTestRunsOnlyForEndPointsNoEntryMatches) {
    // Each result's test answer is its HESS[0] sign; the test writes the end point into HESS[1].
    std::vector<double> tested;
    pendingTest = [&](MINIMUM_TYPE& record, std::span<const double> endPoint) {
        tested.push_back(endPoint[0]);
        record.HESS[1] = endPoint[0];
        return record.HESS[0] > 0.0;
    };
    const auto pending = [](int k, bool minimum) {
        ProbeResult r = minimumAt(k);
        r.stationaryTestPending = true;
        r.endPoint = {double(10 * k)};
        r.record.HESS[0] = minimum ? 1.0 : -1.0;
        return r;
    };
    fake.results[1] = pending(1, true);    // new: tested, then filed
    fake.results[2] = pending(1, true);    // the same minimum again: no test
    fake.results[3] = pending(2, false);   // new and a saddle: tested, not filed
    fake.results[4] = minimumAt(3);        // tested by its worker already
    fake.arrivalOrder = {4, 3, 2, 1};
    run(4, 4);
    EXPECT_EQ(tested, (std::vector<double>{10.0, 20.0}));
    ASSERT_EQ(catalog.count, 2);
    EXPECT_EQ(catalog.records[0].HESS[1], 10.0);
    EXPECT_EQ(catalog.findCounts[0], 2);
    EXPECT_EQ(console.str(),
              " lines of 1\n NEW MINIMUM!\n\n lines of 1\n OLD MINIMUM NO.   1\n\n lines of 2\n"
              " PROBE NO.    3 SADDLE POINT?\n lines of 3\n NEW MINIMUM!\n\n");
}

TEST_F(FilingLoopTest, ALooseQuenchIsTheEntryItMatchesOrIsPolishedTestedAndFiled) {
    // A loose end point at x = 100 k + 0.5 polishes to the minimum at 100 k.
    std::vector<int> polished;
    polish = [&](ProbeResult& r) {
        polished.push_back(r.number);
        r.polished = true;
        r.polishConverged = r.number != 5;
        r.polishedRecord = r.record;
        r.polishedRecord.X[0] -= 0.5;
        r.polishedEndPoint = {r.polishedRecord.X[0]};
    };
    int tests = 0;
    pendingTest = [&](MINIMUM_TYPE&, std::span<const double>) { return ++tests > 0; };
    const auto loose = [](int k, double offset) {
        ProbeResult r = minimumAt(k);
        r.loose = true;
        r.record.X[0] += offset;
        r.record.E0 += 1e-3;   // the loose energy: higher than the minimum's
        return r;
    };
    fake.results[1] = loose(1, 0.5);          // new: polished here, tested, filed
    fake.results[2] = loose(1, 0.0);          // the entry itself: no polish
    fake.results[3] = loose(2, 0.5);          // polished by its worker: matches no entry yet
    fake.results[3].polished = fake.results[3].polishConverged = true;
    fake.results[3].polishedRecord = minimumAt(2).record;
    fake.results[3].polishedEndPoint = {200.0};
    fake.results[4] = loose(2, 0.5);          // polishes onto entry 2: an old minimum
    fake.results[5] = loose(3, 0.5);          // the polish does not converge
    std::vector<double> walkerEnergies;
    fake.arrivalOrder = {5, 4, 3, 2, 1};
    Executor e = fake.executor();
    const Filing filing{settings, catalog, console, &pendingTest, &polish};
    fileInOrder(filing, e, 5, 5, [](int) { return ProbeJob{}; },
                [&](const ProbeResult& r, FilingOutcome) { walkerEnergies.push_back(r.record.E0); },
                FilingPolicy{.writeFiles = false, .sortAfterFiling = true}, interrupt);
    EXPECT_EQ(polished, (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(tests, 2);
    ASSERT_EQ(catalog.count, 2);
    EXPECT_EQ(catalog.findCounts[0] + catalog.findCounts[1], 4);
    // The walk takes the minimum, not the loose end point: the energies of the entries.
    EXPECT_EQ(walkerEnergies[0], minimumAt(1).record.E0 + 1e-3);   // polished here from the loose copy
    EXPECT_EQ(walkerEnergies[1], walkerEnergies[0]);
    EXPECT_EQ(walkerEnergies[2], minimumAt(2).record.E0);
    EXPECT_EQ(walkerEnergies[3], minimumAt(2).record.E0);
    EXPECT_NE(console.str().find(" PROBE NO.    5 FAILED!\n"), std::string::npos);
}

TEST_F(FilingLoopTest, AFullCatalogEndsTheLoop) {
    settings.search.catalogCapacity = 2;
    catalog = makeCatalog(2);
    for (int k = 1; k <= 5; ++k) fake.results[k] = minimumAt(k);
    fake.arrivalOrder = {1, 2, 3, 4, 5};
    const LoopSummary summary = run(5, 2);
    EXPECT_EQ(summary.end, LoopEnd::catalogFull);
    EXPECT_EQ(summary.lastFiled, 2);
    EXPECT_EQ(catalog.count, 2);
    EXPECT_GE(fake.cancels, 1);
}

TEST_F(FilingLoopTest, AnInterruptEndsTheLoopBetweenFilings) {
    for (int k = 1; k <= 5; ++k) fake.results[k] = minimumAt(k);
    fake.arrivalOrder = {1, 2, 3, 4, 5};
    Executor e = fake.executor();
    const Filing filing{settings, catalog, console};
    const LoopSummary summary = fileInOrder(
        filing, e, 5, 2, [](int) { return ProbeJob{}; },
        [&](const ProbeResult& r, FilingOutcome) {
            filedOrder.push_back(r.number);
            if (r.number == 2) interrupt.store(true);
        },
        FilingPolicy{.stopWhenFull = true, .writeFiles = false}, interrupt);
    EXPECT_EQ(summary.end, LoopEnd::interrupted);
    EXPECT_EQ(summary.lastFiled, 2);
    EXPECT_EQ(filedOrder, (std::vector<int>{1, 2}));
    EXPECT_GE(fake.cancels, 1);
}


// The result files of a burst of ready results are written less often than once a filing,
// but they hold every filed minimum whenever the loop waits, ends or stops.
struct FilingLoopFilesTest : FilingLoopTest {
    testing::SettingsDir dir;

    FilingLoopFilesTest() { settings.workDir = dir.path(); }

    // Count and find sum of the MINIMA.TXT on disk; -1 when there is none.
    std::pair<int, int> filesOnDisk() const {
        FreeFormReader in;
        if (!openFreeForm(in, dir.path() / "MINIMA.TXT", "MINIMA.TXT")) return {-1, 0};
        std::vector<MINIMUM_TYPE> records;
        std::vector<int> finds;
        const int count = readCatalog(in, 1, 100, records, finds);
        int sum = 0;
        for (int k = 0; k < count; ++k) sum += finds[std::size_t(k)];
        return {count, sum};
    }

    LoopSummary runWritingFiles(int count, const std::function<ProbeJob(int)>& makeJob,
                                const std::function<void(int)>& onFiled = {}) {
        Executor e = fake.executor();
        const Filing filing{settings, catalog, console};
        return fileInOrder(filing, e, count, count, makeJob,
                           [&](const ProbeResult& r, FilingOutcome) {
                               filedOrder.push_back(r.number);
                               if (onFiled) onFiled(r.number);
                           },
                           FilingPolicy{.stopWhenFull = true, .writeFiles = true}, interrupt);
    }
};

TEST_F(FilingLoopFilesTest, EveryWayOutLeavesFilesWithEveryFiledMinimum) {
    enum class End { completed, probeError, setUpError, interrupted };
    struct Case { const char* name; End end; int filed; };
    const Case cases[] = {
        {"completed", End::completed, 6},
        {"probe error at job 5", End::probeError, 4},
        {"set-up error at job 5", End::setUpError, 4},
        {"interrupt after job 3", End::interrupted, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catalog = makeCatalog(10);
        filedOrder.clear();
        interrupt.store(false);
        dir.remove("MINIMA.TXT");
        fake = FakeExecutor{};
        for (int k = 1; k <= 6; ++k) fake.results[k] = k % 2 == 0 ? minimumAt(k - 1) : minimumAt(k);   // 2 finds 1 again ...
        if (c.end == End::probeError) {
            fake.results[5].error = ProbeError::stopped;
            fake.results[5].errorMessage = "stopped";
        }
        fake.arrivalOrder = {1, 2, 3, 4, 5, 6};   // each await lets one more in: always one ready
        const auto makeJob = [&](int k) {
            if (c.end == End::setUpError && k == 5) stopRun("set-up");
            return ProbeJob{};
        };
        const auto onFiled = [&](int k) {
            if (c.end == End::interrupted && k == 3) interrupt.store(true);
        };
        if (c.end == End::probeError || c.end == End::setUpError) {
            EXPECT_THROW(runWritingFiles(6, makeJob, onFiled), RunStopped);
        } else {
            runWritingFiles(6, makeJob, onFiled);
        }
        ASSERT_EQ(int(filedOrder.size()), c.filed);
        EXPECT_EQ(filesOnDisk(), std::make_pair(catalog.count, c.filed));
    }
}

TEST_F(FilingLoopFilesTest, TheFilesAreCurrentWhileTheLoopWaits) {
    for (int k = 1; k <= 3; ++k) fake.results[k] = minimumAt(k);
    fake.arrivalOrder = {1, 2, 3};
    Executor inner = fake.executor();
    std::vector<std::pair<int, int>> seenWhileWaiting;
    Executor e = inner;
    // No result is ready at the instant it is first asked for; it comes while the loop waits.
    e.awaitResult = [&](int number, std::chrono::milliseconds wait) -> std::optional<ProbeResult> {
        if (wait.count() == 0) return std::nullopt;
        seenWhileWaiting.push_back(filesOnDisk());
        return inner.awaitResult(number, wait);
    };
    const Filing filing{settings, catalog, console};
    fileInOrder(filing, e, 3, 1, [](int) { return ProbeJob{}; }, {}, FilingPolicy{}, interrupt);
    // Job k is awaited with the files of jobs 1..k-1 on disk.
    EXPECT_EQ(seenWhileWaiting, (std::vector<std::pair<int, int>>{{-1, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(filesOnDisk(), std::make_pair(3, 3));
}

TEST_F(FilingLoopFilesTest, AJobThatReadsTheFilesSeesEveryEarlierFiling) {
    // Start mode 2 around a MIN_nnn.TXT of the run itself draws each start from the file as
    // the filings before it left it, even when every result is ready at once.
    for (int k = 1; k <= 4; ++k) fake.results[k] = minimumAt(k);
    fake.arrivalOrder = {1, 2, 3, 4};
    std::vector<std::pair<int, int>> seenByJob;
    Executor e = fake.executor();
    const Filing filing{settings, catalog, console};
    const auto makeJob = [&](int) {
        seenByJob.push_back(filesOnDisk());
        return ProbeJob{};
    };
    fileInOrder(filing, e, 4, 1, makeJob, {}, FilingPolicy{.writeBeforeEachJob = true}, interrupt);
    EXPECT_EQ(seenByJob, (std::vector<std::pair<int, int>>{{-1, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

}  // namespace
}  // namespace clusmin
