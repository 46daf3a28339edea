// How fast rank 0 files results: bursts of ready Xe13+ results through fileInOrder, against
// catalogs of growing size (the identity test compares a result with every entry up to its
// twin), with and without writing the result files, and the cost of a result's trip through
// the codec between ranks.

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/minimum_type.h"
#include "elements/element_profile.h"
#include "parallel/probe_codec.h"
#include "search/executor.h"
#include "search/filing_loop.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;

constexpr int atomCount = 13;
constexpr int streamLength = 200;   // ready results filed per iteration, a burst

// Distinct minima: atoms scattered in a 16 bohr box, energies and moments apart.
std::vector<MINIMUM_TYPE> distinctMinima(int count) {
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> coordinate(-8.0, 8.0);
    std::vector<MINIMUM_TYPE> minima(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        MINIMUM_TYPE& r = minima[std::size_t(k)];
        r.E0 = -0.2 + 1e-3 * k;
        r.Jxx = 50.0 + 0.5 * k;
        r.Jyy = 60.0 + 0.5 * k;
        r.Jzz = 70.0 + 0.5 * k;
        for (int i = 0; i < atomCount; ++i) {
            r.X[std::size_t(i)] = coordinate(random);
            r.Y[std::size_t(i)] = coordinate(random);
            r.Z[std::size_t(i)] = coordinate(random);
            r.Q[std::size_t(i)] = 1.0 / atomCount;
        }
        for (int i = 0; i < 3 * atomCount; ++i) r.HESS[std::size_t(i)] = 0.1 / (i + 1);
    }
    return minima;
}

struct FilingScene {
    fs::path dir;
    RunSettings settings;
    MinimumCatalog full;                 // the catalog every iteration starts from
    std::vector<ProbeResult> stream;     // result k finds entry (k * 7919) mod size again

    explicit FilingScene(int catalogSize) {
        dir = fs::temp_directory_path() / ("clusmin_filing_bench_" + std::to_string(catalogSize));
        fs::create_directories(dir);
        settings.workDir = dir;
        settings.model.profile = &xenonProfile();
        settings.model.atomCount = atomCount;
        settings.search.catalogCapacity = catalogSize + streamLength;
        settings.modelDescription = std::string(100, ' ');
        const std::vector<MINIMUM_TYPE> minima = distinctMinima(catalogSize);
        full = makeCatalog(settings.search.catalogCapacity);
        full.records = minima;
        full.findCounts.assign(minima.size(), 1);
        full.count = catalogSize;
        for (int k = 1; k <= streamLength; ++k) {
            ProbeResult r;
            r.number = k;
            r.success = true;
            r.minimum = true;
            r.record = minima[std::size_t((long(k) * 7919) % catalogSize)];
            r.console = " PROBE NO. " + std::to_string(k) + " STARTED.\n";
            stream.push_back(r);
        }
    }
    ~FilingScene() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Every result is ready the moment it is awaited, so only the filing costs time.
Executor readyExecutor(const std::vector<ProbeResult>& stream) {
    Executor e;
    e.workerCount = 1;
    e.submit = [](ProbeJob) {};
    e.awaitResult = [&stream](int number, std::chrono::milliseconds) -> std::optional<ProbeResult> {
        return stream[std::size_t(number - 1)];
    };
    e.takeConsole = [](int) { return std::string(); };
    e.cancelAll = [] {};
    return e;
}

void BM_fileReadyResults(benchmark::State& state) {
    FilingScene scene(int(state.range(0)));
    const bool writeFiles = state.range(1) != 0;
    const int filed = streamLength;
    const std::atomic<bool> interrupt{false};
    Executor executor = readyExecutor(scene.stream);
    std::ostringstream console;
    for (auto _ : state) {
        state.PauseTiming();
        MinimumCatalog catalog = scene.full;
        console.str({});
        state.ResumeTiming();
        const Filing filing{scene.settings, catalog, console};
        const LoopSummary summary =
            fileInOrder(filing, executor, filed, 2, [](int) { return ProbeJob{}; }, {},
                        FilingPolicy{.stopWhenFull = false, .writeFiles = writeFiles}, interrupt);
        benchmark::DoNotOptimize(summary.lastFiled);
    }
    state.SetItemsProcessed(state.iterations() * filed);
}
// With files, a burst of ready results is filed, then the files are written once: rewriting
// them costs far more than the identity test, and grows with the catalog.
BENCHMARK(BM_fileReadyResults)
    ->ArgsProduct({{1, 10, 100, 1000}, {0, 1}})
    ->ArgNames({"catalog", "writeFiles"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_resultTripBetweenRanks(benchmark::State& state) {
    ProbeResult r;
    r.number = 17;
    r.success = true;
    r.minimum = true;
    r.record = distinctMinima(1).front();
    r.console = std::string(std::size_t(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(decodeResult(encodeResult(r)).number);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_resultTripBetweenRanks)->Arg(100)->Arg(10000)->ArgNames({"consoleBytes"});

}  // namespace
}  // namespace clusmin
