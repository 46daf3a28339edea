#include "driver/run_driver.h"

#include <algorithm>
#include <limits>
#include <iomanip>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis/fast_analysis.h"
#include "catalog/read_catalog.h"
#include "config/init_chain.h"
#include "driver/model_description.h"
#include "driver/run_context.h"
#include "model/cluster_state.h"
#include "parallel/thread_executor.h"
#include "io/fixed_field_writer.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "io/token_parser.h"
#include "minimize/minimizer.h"
#include "path/path.h"
#include "random/random_generator.h"
#include "search/filing.h"
#include "catalog/result_files.h"
#include "search/basin_hopping.h"
#include "search/filing_loop.h"
#include "search/probe.h"
#include "search/start_geometry.h"
#include "units/units.h"

namespace clusmin {
namespace {

constexpr std::string_view programVersion = "1.0.0";
constexpr int interruptedStatus = 130;

// Set by SIGINT and SIGTERM; the handler does nothing else.
std::atomic<bool> interruptRequested{false};

extern "C" void onInterruptSignal(int) { interruptRequested.store(true); }

// Start mode 2 reads its reference from a file the run itself may rewrite; then the next
// probe's start must wait until the previous probe is filed.
bool sourceIsResultFile(const RunSettings& s) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path source = fs::weakly_canonical(s.workDir / trimTrailingBlanks(s.search.sourceFile), error);
    const fs::path dir = fs::weakly_canonical(s.workDir, error);
    if (source.parent_path() != dir) return false;
    const std::string name = source.filename().string();
    return name == "MINIMA.TXT" || name == "MINIMA.XYZ" || name == "path.xyz" ||
           (name.size() >= 8 && name.rfind("MIN_", 0) == 0 && name.substr(name.size() - 4) == ".TXT");
}

// The start geometry of a probe, drawn in probe order on the main thread.
ProbeJob drawStartGeometry(RunContext& ctx) {
    const RunSettings& s = ctx.settings;
    ClusterState& cluster = ctx.startCluster;
    if (s.search.startMode == 2) {
        const std::string name = trimTrailingBlanks(s.search.sourceFile);
        FreeFormReader in;
        if (!openFreeForm(in, s.workDir / name, name)) stopRun(name + ": cannot open the reference minimum (darudiv.ini)");
        MINIMUM_TYPE reference;
        readMinimumBody(in, reference, true, s.model.atomCount);
        perturbedStartGeometry(cluster, ctx.random, reference.X.data(), reference.Y.data(), reference.Z.data(),
                               s.search.perturbationAmplitude);
    } else {
        randomStartGeometry(cluster, ctx.random, s.boxLength);
    }
    ProbeJob job;
    job.start.assign(std::size_t(3 * s.model.atomCount), 0.0);
    packCoordinates(cluster, job.start);
    return job;
}

// One line on a terminal's standard error, rewritten in place after every probe; standard
// output stays the console of the search.
struct ProgressLine {
    bool enabled = false;
    bool shown = false;   // on the screen now, to be cleared before the next console line
    int total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::string clockText(double seconds) {
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

// `extra` follows the counts: the walkers' state in a hopping run.
void showProgress(ProgressLine& progress, int done, int minima, const std::string& extra = {}) {
    if (!progress.enabled) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    std::string line = "\r " + std::string(extra.empty() ? "probes " : "quenches ") + std::to_string(done) + "/" +
                       std::to_string(progress.total) + ", minima " + std::to_string(minima) + extra + ", elapsed " +
                       clockText(elapsed);
    if (done > 0 && done < progress.total) line += ", left about " + clockText(elapsed / done * (progress.total - done));
    line += "\033[K";
    std::cerr << line << std::flush;
    progress.shown = true;
}

void clearProgress(ProgressLine& progress) {
    if (!progress.shown) return;
    std::cerr << "\r\033[K" << std::flush;
    progress.shown = false;
}

// The console on a terminal that standard error shares: the progress line is cleared before
// any console text, so the two never run into one line.
class ProgressAwareConsole : public std::streambuf {
public:
    ProgressAwareConsole(std::streambuf* target, ProgressLine& progress) : target_(target), progress_(progress) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        clearProgress(progress_);
        return target_->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        if (n > 0) clearProgress(progress_);
        return target_->sputn(text, n);
    }
    int sync() override { return target_->pubsync(); }

private:
    std::streambuf* target_;
    ProgressLine& progress_;
};

bool sameTerminal(int a, int b) {
    if (isatty(a) == 0 || isatty(b) == 0) return false;
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Re-files the catalog of sourceFile. Its result files are written once, after the last
// entry: the source is usually this folder's own MINIMA.TXT, and rewriting it entry by entry
// would lose the entries not yet re-filed if the run were killed or interrupted meanwhile.
// Returns false when interrupted; the result files are then as they were.
// A catalog names its cluster in its first line ("... ENERGY FOR Xe 4+ ..."); re-filing the
// minima of another gas or size would file geometries of the wrong shape.
void checkCatalogCluster(const std::filesystem::path& file, const std::string& name, const RunSettings& s) {
    FreeFormReader in;
    if (!openFreeForm(in, file, name)) return;
    const std::string first = readLine(in, 200);
    const std::size_t at = first.find("ENERGY FOR ");
    if (at == std::string::npos) return;   // not a header this program writes
    const std::size_t symbolAt = at + 11;
    const std::size_t plus = first.find('+', symbolAt);
    if (plus == std::string::npos || plus < symbolAt + 3) return;
    const std::string symbol = first.substr(symbolAt, 2);
    std::string_view count = std::string_view(first).substr(symbolAt + 2, plus - symbolAt - 2);
    while (!count.empty() && count.front() == ' ') count.remove_prefix(1);
    int atoms = 0;
    if (parseIntToken(count, atoms) != TokenStatus::ok) return;
    const std::string_view ours = s.model.profile->symbol;
    if (symbol != ours || atoms != s.model.atomCount) {
        stopRun(name + ": the catalog holds minima of " + std::string(withoutTrailingBlanks(symbol)) +
                std::to_string(atoms) + "+, but this run is " + std::string(ours) +
                std::to_string(s.model.atomCount) + "+");
    }
}

bool restart(RunContext& ctx, Executor& executor, int lookahead) {
    const RunSettings& s = ctx.settings;
    const std::string name = trimTrailingBlanks(s.search.sourceFile);
    FreeFormReader in;
    if (!openFreeForm(in, s.workDir / name, name)) return true;   // no earlier catalog: a fresh search
    checkCatalogCluster(s.workDir / name, name, s);
    const int capacity = s.search.catalogCapacity > 0 ? s.search.catalogCapacity : 0;
    const int n = s.model.atomCount;
    std::vector<MINIMUM_TYPE> records;   // sized by the reader to the entries in the file
    std::vector<int> findCounts;
    const int count = readCatalog(in, n, capacity, records, findCounts);
    in.owned.reset();
    const auto entryJob = [&](int number) {
        const MINIMUM_TYPE& entry = records[std::size_t(number - 1)];
        ProbeJob job;
        job.kind = JobKind::restartEntry;
        job.initialFinds = findCounts[std::size_t(number - 1)];
        job.start.assign(std::size_t(3 * n), 0.0);
        for (int i = 0; i < n; ++i) {
            job.start[std::size_t(i)] = entry.X[std::size_t(i)];
            job.start[std::size_t(n + i)] = entry.Y[std::size_t(i)];
            job.start[std::size_t(2 * n + i)] = entry.Z[std::size_t(i)];
        }
        return job;
    };
    const Filing filing{s, ctx.catalog, *ctx.console};
    const auto countCrossings = [&](const ProbeResult& result, FilingOutcome) {
        ctx.degenerateGradients += result.degenerateGradients;
    };
    const LoopSummary summary = fileInOrder(filing, executor, count, lookahead, entryJob, countCrossings,
                                            FilingPolicy{.stopWhenFull = false, .writeFiles = false},
                                            interruptRequested);
    if (summary.end == LoopEnd::interrupted) return false;
    writeResultFiles(s, ctx.catalog);
    return true;
}

// Basin-hopping walkers, one per probe of darudiv.ini. The walkers' first geometries are
// drawn before any quench is filed, so a rewritten reference file cannot change them. The
// result files are rewritten at most every few seconds while the walkers run (each filing
// would cost a rewrite of the whole catalog) and always when the run ends. A restart goes on
// with the folder's HOPPING.TXT.
LoopSummary runHopping(RunContext& ctx, const Filing& filing, Executor& executor, ProgressLine& progress,
                       std::ostream& console) {
    const RunSettings& s = ctx.settings;
    HoppingRun run = startHopping(s, ctx.random);
    if (walkerCount(run) == 0) return LoopSummary{};
    std::vector<ProbeJob> starts;
    for (int w = 0; w < walkerCount(run); ++w) starts.push_back(drawStartGeometry(ctx));
    progress.total = hoppingJobCount(run);
    const ResultFileContext files{s.workDir, s.model.profile->symbol, s.model.atomCount, s.modelDescription, {}};
    if (s.search.startMode == 1) {
        std::ifstream earlier(s.workDir / "HOPPING.TXT");
        if (earlier) continueHoppingHistory(run, earlier, clusterLabel(files));
    }
    const auto writeHistory = [&] {
        writeFileAtomically(s.workDir, "HOPPING.TXT",
                            [&](std::ostream& out) { writeHoppingHistory(out, run, clusterLabel(files)); });
    };
    HoppingLoopHooks hooks;
    hooks.writeFiles = [&] {
        writeResultFiles(s, ctx.catalog);
        writeHistory();
    };
    hooks.afterFiling = [&](const ProbeResult& result) {
        ctx.degenerateGradients += result.degenerateGradients;
        if (!progress.enabled) return;
        const int walkers = walkerCount(run);
        double lowest = std::numeric_limits<double>::infinity();
        for (const Walker& w : run.walkers) lowest = std::min(lowest, w.lowest);
        std::ostringstream extra;
        extra << ", " << walkers << " walkers at step " << (result.number - 1) / walkers;
        if (std::isfinite(lowest)) extra << ", lowest " << std::fixed << std::setprecision(6) << lowest * hartreeInEv << " eV";
        showProgress(progress, result.number, ctx.catalog.count, extra.str());
    };
    const LoopSummary summary = walkHopping(run, filing, executor, starts, hooks, interruptRequested);
    writeHoppingSummary(run, summary, console);
    writeHistory();
    return summary;
}

// The stationary test of an end point whose worker left it to the filing: on a workspace of
// the filing's own, the columns of the Hessian spread over the idle workers.
StationaryTest filingStationaryTest(RunContext& ctx, Executor& executor, std::ostream& console) {
    const RunSettings& s = ctx.settings;
    if (!fastEngine(s.engine)) return {};
    auto ws = std::make_shared<Workspace>(makeWorkspace(s.model));
    return [&ctx, &executor, &console, ws](MINIMUM_TYPE& record, std::span<const double> endPoint) {
        ParallelFor spread;
        if (executor.filingParallelFor) {
            spread = [&](int count, const IndexTask& task) { executor.filingParallelFor(count, task, console); };
        }
        std::atomic<int> crossings{0};
        const bool minimum =
            stationaryTestFast(ctx.settings.model, *ws, ctx.settings.engine.hessianStep, endPoint, record, spread, crossings);
        ctx.degenerateGradients += crossings.load();
        return minimum;
    };
}

// The polish of a loose quench whose worker did not polish it (a rank without the catalog).
QuenchPolish filingPolish(const RunSettings& s) {
    if (!fastEngine(s.engine)) return {};
    auto ws = std::make_shared<Workspace>(makeWorkspace(s.model));
    return [&s, ws](ProbeResult& result) {
        const std::atomic<bool> never{false};
        polishQuench(s, *ws, result, never);
    };
}

void writePathFile(RunContext& ctx, PathList& path) {
    const RunSettings& s = ctx.settings;
    const std::filesystem::path file = s.workDir / "path.xyz";
    std::ofstream out(file, std::ios::trunc);
    if (!out) stopRun("path.xyz: cannot create file");
    if (!s.path.pathSwitch) return;
    const int n = s.model.atomCount;
    pathLengths(path.points, path.count, n, path.lengths);
    writePathFrames(out, path.count, path.points, path.count, path.lengths, s.model.profile->symbol, n);
    out.close();
    if (!out) stopRun("path.xyz: cannot write file");
    *ctx.console << "\n LOOK TO FILE PATH.XYZ!\n";
}

// Settings that are legal but make the search do nothing useful; said once on standard error
// so that a quiet exit 0 does not look like a result.
void warnAboutFutileSettings(const RunSettings& s) {
    const int method = s.gradientMethod.method;
    if (method != 0 && method != 1) {
        std::cerr << "clusmin: gradmtd.ini, line 1: method " << method
                  << " is neither 0 (steepest descent) nor 1 (conjugate gradient); every probe will fail\n";
    }
    if (s.search.catalogCapacity < 1) {
        std::cerr << "clusmin: darudiv.ini, line 3: a catalog capacity of " << s.search.catalogCapacity
                  << " holds no minimum; the search ends at the first minimum it finds\n";
    }
}

int runSearch(RunContext& ctx, const ElementProfile& profile, int threadCount, const ExecutorMaker& makeExecutor) {
    std::ostream& console = *ctx.console;
    SettingsChain chain = makeSettingsChain(".", profile, ctx.console);
    ctx.settings = readRunSettings(chain, [&](const RunSettings& read) {
        console << " START OF COMPUTATION FOR CLUSTER " << fieldA(profile.symbol, 2)
                << fieldI(read.model.atomCount, 2) << "+\n";
        console.flush();
    });
    RunSettings& s = ctx.settings;
    if (fastEngine(s.engine)) {
        console << " FAST ENGINE: ANALYTIC FORCES, LAPACK EIGENPAIRS, L-BFGS\n";
        console.flush();
    }
    warnAboutFutileSettings(s);
    s.modelDescription = buildModelDescription(s.model.switches);
    PathList path = makePathList(s.path.pathCapacity);
    ctx.catalog = makeCatalog(s.search.catalogCapacity);
    ctx.startCluster = makeClusterState(s.model.atomCount);
    seedRandomGenerator(ctx.random, s.search.seed);

    // On the heap: an interrupted run ends without waiting for a worker still busy in an
    // analysis, so the executor is then left to the end of the process.
    ExecutorHandle handle = makeExecutor ? makeExecutor(s, chain.filesRead, threadCount, ctx.operatorInput, interruptRequested)
                                         : makeThreadExecutor(s, chain.filesRead, threadCount, ctx.operatorInput,
                                                              interruptRequested);
    Executor& executor = handle.executor;
    const int lookahead = 2 * std::max(1, executor.workerCount);
    int lastFiled = 0;
    LoopEnd end = LoopEnd::completed;
    // An interrupt before this run has filed a minimum leaves the folder's result files as
    // they are: they may hold an earlier search.
    bool restartInterrupted = false;
    if (s.search.startMode == 1) {
        restartInterrupted = !restart(ctx, executor, lookahead);
        if (restartInterrupted) end = LoopEnd::interrupted;
    }
    if (interruptRequested.load()) {
        end = LoopEnd::interrupted;
    } else if (end != LoopEnd::interrupted) {
        const bool startsFromResultFile = s.search.startMode == 2 && sourceIsResultFile(s);
        const int probeLookahead = startsFromResultFile ? 1 : lookahead;
        ProgressLine progress;
        progress.enabled = isatty(STDERR_FILENO) != 0 && s.search.probeCount > 0;
        progress.total = s.search.probeCount;
        ProgressAwareConsole shared(console.rdbuf(), progress);
        std::ostream sharedConsole(&shared);
        std::ostream& loopConsole = sameTerminal(STDOUT_FILENO, STDERR_FILENO) ? sharedConsole : console;
        const StationaryTest pendingTest = filingStationaryTest(ctx, executor, loopConsole);
        const QuenchPolish polish = filingPolish(s);
        const Filing filing{s, ctx.catalog, loopConsole, &pendingTest, &polish};
        LoopSummary summary;
        if (s.hopping.hoppingSwitch) {
            summary = runHopping(ctx, filing, executor, progress, loopConsole);
        } else {
            summary = fileInOrder(
                filing, executor, s.search.probeCount, probeLookahead, [&](int) { return drawStartGeometry(ctx); },
                [&](const ProbeResult& result, FilingOutcome) {
                    ctx.degenerateGradients += result.degenerateGradients;
                    showProgress(progress, result.number, ctx.catalog.count);
                },
                FilingPolicy{.writeBeforeEachJob = startsFromResultFile}, interruptRequested);
        }
        end = summary.end;
        lastFiled = summary.lastFiled;
        loopConsole.flush();
        clearProgress(progress);
    }
    const bool interrupted = end == LoopEnd::interrupted || interruptRequested.load();
    const bool filedAnything = !restartInterrupted && (s.search.startMode == 1 || ctx.catalog.count > 0);
    if (!interrupted || filedAnything) writeResultFiles(s, ctx.catalog);
    if (interrupted) {
        console.flush();
        if (restartInterrupted) {
            std::cerr << "clusmin: interrupted while re-filing " << trimTrailingBlanks(s.search.sourceFile)
                      << "; the result files are unchanged\n";
        } else {
            std::cerr << "clusmin: interrupted after probe " << lastFiled
                      << "; the result files hold the catalog as it stands\n";
        }
        static_cast<void>(new std::shared_ptr<void>(std::move(handle.owner)));
        return interruptedStatus;
    }
    writePathFile(ctx, path);
    if (fastEngine(s.engine)) {
        console << "\n FAST ENGINE: " << ctx.degenerateGradients
                << " GRADIENTS TAKEN BY DIFFERENCES AT LEVEL CROSSINGS\n";
    }
    console << "\n LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n";
    console.flush();
    return 0;
}

void printUsage(std::ostream& out, const ElementProfile& profile) {
    const std::string program = "clusmin_" + std::string(profile.symbol == "Xe" ? "xe" : profile.symbol == "Kr" ? "kr" : "ar");
    out << "Usage: " << program << " [--threads N | --threads=N] [--help] [--version]\n"
        << "Searches the potential energy surface of " << profile.symbol
        << "N+ for local minima, in the working directory.\n"
        << "Reads:  global.ini hamilton.ini triatom.ini extfield.ini pes.ini gradmtd.ini path.ini darudiv.ini\n"
        << "        engine.ini (optional: 1 on its first line selects the fast engine)\n"
        << "        hopping.ini (optional: T on its first line makes every probe a basin-hopping walker)\n"
        << "Writes: MINIMA.TXT MINIMA.XYZ MIN_001.TXT ... path.xyz\n"
        << "        HOPPING.TXT (basin hopping: every walker's quenches, energies and acceptances)\n"
        << "        SPECTRUM_001.TXT ... (engine.ini line 5 T: the photoabsorption spectrum of each minimum)\n"
        << "Energies: zero at N separated atoms, one of them ionised; with spin-orbit coupling the\n"
        << "        separated ion lies at -lambda, one third of its fine-structure splitting\n"
        << "Field:  x is measured from the atoms' centroid: a charged cluster would otherwise slide\n"
        << "        down a uniform field without end and have no minimum\n"
        << "  --threads N  worker threads (default: all hardware threads); results do not depend on it\n"
        << "Exit status: 0 search completed, 1 input or output error, 2 bad command line, 130 interrupted\n";
}

}  // namespace

ExecutorHandle makeThreadExecutor(const RunSettings& s, const std::vector<std::string>&, int threadCount,
                                  std::istream* operatorInput, const std::atomic<bool>& interrupt) {
    auto threads = std::make_shared<ThreadExecutor>();
    startThreadExecutor(*threads, s, threadCount, operatorInput, interrupt);
    return ExecutorHandle{threadExecutor(*threads), threads};
}

int runMain(const ElementProfile& profile, int argc, char** argv, const ExecutorMaker& makeExecutor) {
    int threadCount = int(std::thread::hardware_concurrency());
    if (threadCount < 1) threadCount = 1;
    const auto usageError = [&](const std::string& message) {
        std::cerr << "clusmin: " << message << "\n";
        printUsage(std::cerr, profile);
        return 2;
    };
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            if (a + 1 < argc) return usageError("nothing may follow " + std::string(arg) + ", found \"" + argv[a + 1] + "\"");
            if (arg == "--version") {
                std::cout << "clusmin " << programVersion << " (" << profile.symbol << ")\n";
            } else {
                printUsage(std::cout, profile);
            }
            return 0;
        }
        if (arg == "--threads" || arg.starts_with("--threads=")) {
            std::string value;
            if (arg == "--threads") {
                if (a + 1 == argc) return usageError("--threads needs a value, a whole number from 1 to 1024");
                value = argv[++a];
            } else {
                value = std::string(arg.substr(std::string_view("--threads=").size()));
            }
            char* endPointer = nullptr;
            const long parsed = std::strtol(value.c_str(), &endPointer, 10);
            if (value.empty() || *endPointer != '\0' || parsed < 1 || parsed > 1024) {
                return usageError("--threads needs a whole number from 1 to 1024, found \"" + value + "\"");
            }
            threadCount = int(parsed);
            continue;
        }
        return usageError("unknown argument \"" + std::string(arg) + "\"");
    }
    std::signal(SIGINT, onInterruptSignal);
    std::signal(SIGTERM, onInterruptSignal);

    RunContext ctx;
    ctx.console = &std::cout;
    ctx.operatorInput = &std::cin;
    try {
        const int status = runSearch(ctx, profile, threadCount, makeExecutor);
        if (status == interruptedStatus) {
            // Workers may still run; end the process without waiting for them.
            std::cout.flush();
            std::cerr.flush();
            std::_Exit(interruptedStatus);
        }
        return status;
    } catch (const RunStopped& stop) {
        std::cout.flush();
        std::cerr << stop.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "clusmin: out of memory\n";
        return 1;
    }
}

}  // namespace clusmin
