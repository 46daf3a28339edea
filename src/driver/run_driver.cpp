/*
 * Runs one search from the command line to the exit status. Settings are read first, then the
 * catalog, random stream and executor are set up from them; an optional re-filing pass comes
 * before either the plain probe loop or the hopping search, and the result files are written last.
 * The loops share the run context, and new minima reach its catalog through the filing object. A
 * signal raises one atomic flag that is passed to the loops and the executor. An interrupted run
 * leaves by a separate exit that does not wait for workers.
 */
#include "driver/run_driver.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include <unistd.h>

#include "config/init_chain.h"
#include "driver/command_line.h"
#include "driver/model_description.h"
#include "driver/progress_line.h"
#include "driver/run_context.h"
#include "io/fixed_field_writer.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "parallel/thread_executor.h"
#include "path/path_file.h"
#include "search/background_writer.h"
#include "search/basin_hopping.h"
#include "search/filing.h"
#include "search/filing_engine.h"
#include "search/filing_loop.h"
#include "search/hopping_history.h"
#include "search/neighbour_starts.h"
#include "search/population.h"
#include "search/restart.h"
#include "search/start_geometry.h"

namespace clusmin {
namespace {

// By shell convention 128 plus signal number 2; a run stopped by SIGTERM returns it as well.
// runMain compares against it to choose the exit that skips destructors.
constexpr int interruptedStatus = 130;

// Set by SIGINT and SIGTERM; the handler does nothing else.
std::atomic<bool> interruptRequested{false};

// A store to a lock-free atomic is allowed in a signal handler, while stream output or memory
// allocation is not.
extern "C" void onInterruptSignal(int) { interruptRequested.store(true); }

// Basin-hopping walkers, one per probe of darudiv.ini. The walkers' first geometries are
// drawn (or made from hopping.ini's seedCatalog) before any quench is filed, so a rewritten
// reference file cannot change them. The result files and HOPPING.TXT are rewritten on the
// filing loop's timer, at most every few seconds while the walkers run, and always when the
// run ends. A restart goes on with the folder's HOPPING.TXT.
LoopSummary runHopping(RunContext& ctx, const Filing& filing, Executor& executor, ProgressLine& progress,
                       std::ostream& console) {
    const RunSettings& s = ctx.settings;
    if (s.hopping.method == SearchMethod::population) {
        // One quench more than the steps for each slot: 5 slots with 20 steps give 5 * 21 = 105. A
        // negative probe count is taken as zero.
        progress.total = std::max(0, s.search.probeCount) * (s.hopping.stepsPerWalker + 1);
        std::optional<NeighbourCatalog> seeds;
        if (!s.hopping.seedCatalog.empty()) {
            seeds = readNeighbourCatalog(s.workDir / s.hopping.seedCatalog, s.hopping.seedCatalog, s.model,
                                         std::max(0, s.search.probeCount));
        }
        // Captures `seeds` and the context by reference, which holds because runPopulation is
        // called and finished within this scope.
        const auto firstStart = [&](int slot) {
            if (!seeds) return drawStartGeometry(s, ctx.startCluster, ctx.random);
            ProbeJob job;
            job.start = neighbourStart(*seeds, slot);
            return job;
        };
        return runPopulation(
            filing, executor, ctx.random, firstStart,
            [&](const ProbeResult& result, const std::string& state) {
                ctx.degenerateGradients += result.degenerateGradients;
                if (progress.enabled) showProgress(progress, result.number, ctx.catalog.count, state);
            },
            interruptRequested);
    }
    HoppingRun run = startHopping(s, ctx.random);
    // Without walkers there is nothing to file, and walkersProgress would divide by zero.
    // Returning here also leaves the history file untouched.
    if (walkerCount(run) == 0) return LoopSummary{};
    std::vector<ProbeJob> starts;
    if (s.hopping.seedCatalog.empty()) {
        // The draws take numbers from the shared random stream in walker order, so reordering this
        // loop would give the walkers other geometries for the same seed.
        for (int w = 0; w < walkerCount(run); ++w) starts.push_back(drawStartGeometry(s, ctx.startCluster, ctx.random));
    } else {
        const NeighbourCatalog seeds =
            readNeighbourCatalog(s.workDir / s.hopping.seedCatalog, s.hopping.seedCatalog, s.model, walkerCount(run));
        for (int w = 0; w < walkerCount(run); ++w) {
            ProbeJob job;
            job.start = neighbourStart(seeds, w);
            starts.push_back(std::move(job));
        }
    }
    progress.total = hoppingJobCount(run);
    continueHoppingHistoryFile(s, run);
    HoppingLoopHooks hooks;
    // The rewrites while the walkers run go to a thread of their own, from copies; the one
    // after the walk is made here. A copy carries back which MIN_nnn.TXT it wrote.
    BackgroundWriter writer;
    // The catalog copy handed to the writer thread. It may be read here again only after
    // finishBackgroundWrite, since the thread updates its record of written files.
    std::shared_ptr<MinimumCatalog> written;
    const auto adoptWritten = [&] {
        if (written) ctx.catalog.writtenMinimumFiles = written->writtenMinimumFiles;
    };
    // The order matters: finish the previous write, take over its record of written MIN files,
    // then copy the catalog. Copying before adoptWritten would give the next write an outdated
    // record. The thread works on the two copies, so the filing loop can go on changing the
    // originals.
    hooks.writeFiles = [&] {
        if (writer.running.load()) return;   // the next rewrite, or the last, catches up
        finishBackgroundWrite(writer);
        adoptWritten();
        written = std::make_shared<MinimumCatalog>(ctx.catalog);
        auto walk = std::make_shared<HoppingRun>(run);
        // The settings are captured by reference; they belong to the run context, which outlives
        // this function. The copies are held by shared pointers and last as long as the job does.
        startBackgroundWrite(writer, [&s, catalog = written, walk] {
            writeRunResultFiles(s, *catalog);
            writeHoppingHistoryFile(s, *walk);
        });
    };
    hooks.afterFiling = [&](const ProbeResult& result) {
        ctx.degenerateGradients += result.degenerateGradients;
        // showProgress tests `enabled` too; testing it first avoids going through the walkers for
        // a line that is not drawn.
        if (progress.enabled) showProgress(progress, result.number, ctx.catalog.count, walkersProgress(run, result.number));
    };
    const LoopSummary summary = walkHopping(run, filing, executor, starts, hooks, interruptRequested);
    // The writer must be finished before its copy is read and before the history file is written
    // below, or two writers could be in that file at once.
    finishBackgroundWrite(writer);
    adoptWritten();
    writeHoppingSummary(run, summary, console);
    // Just the history is written here; runSearch writes the result files, after deciding whether
    // an interrupted run may replace them.
    writeHoppingHistoryFile(s, run);
    return summary;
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

// Returns 0 after a complete search and interruptedStatus after an interrupt; a RunStopped
// exception passes through to runMain.
int runSearch(RunContext& ctx, const ElementProfile& profile, int threadCount, const ExecutorMaker& makeExecutor) {
    std::ostream& console = *ctx.console;
    SettingsChain chain = makeSettingsChain(".", profile, ctx.console);
    // The callback takes the atom count from `read` because ctx.settings is not assigned until
    // readRunSettings has returned.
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
    const ExecutorRequest request{s, chain.filesRead, threadCount, ctx.operatorInput, interruptRequested};
    ExecutorHandle handle = makeExecutor ? makeExecutor(request) : makeThreadExecutor(request);
    Executor& executor = handle.executor;
    // Two jobs per worker keep the queue filled while results are filed in order: 8 workers give
    // 16. A worker count of zero is treated as one.
    const int lookahead = 2 * std::max(1, executor.workerCount);
    int lastFiled = 0;
    LoopEnd end = LoopEnd::completed;
    // An interrupt before this run has filed a minimum leaves the folder's result files as
    // they are: they may hold an earlier search.
    bool restartInterrupted = false;
    if (s.search.startMode == 1) {
        // refileCatalog returns false when it was interrupted, hence the negation.
        restartInterrupted = !refileCatalog(s, ctx.catalog, console, executor, lookahead, ctx.degenerateGradients,
                                            interruptRequested);
        if (restartInterrupted) end = LoopEnd::interrupted;
    }
    // Catches a signal that came during setup, before a loop was there to notice it.
    if (interruptRequested.load()) {
        end = LoopEnd::interrupted;
    } else if (end != LoopEnd::interrupted) {
        const bool startsFromResultFile = s.search.startMode == 2 && sourceIsResultFile(s);
        // When starts come from the result file, which is rewritten before each job, a job
        // prepared ahead would read a catalog that lacks the minimum still being worked on. One
        // job at a time keeps each start up to date.
        const int probeLookahead = startsFromResultFile ? 1 : lookahead;
        ProgressLine progress;
        progress.enabled = isatty(STDERR_FILENO) != 0 && s.search.probeCount > 0;
        progress.total = s.search.probeCount;
        // The buffer is declared before the stream that uses it, so the stream is destroyed first.
        // Both write into the buffer of the real console.
        ProgressAwareConsole shared(console.rdbuf(), progress);
        std::ostream sharedConsole(&shared);
        // With standard output redirected to a file, its text cannot collide with the progress
        // line, so the plain console is used.
        std::ostream& loopConsole = sameTerminal(STDOUT_FILENO, STDERR_FILENO) ? sharedConsole : console;
        const StationaryTest pendingTest = filingStationaryTest(s, executor, loopConsole, ctx.degenerateGradients);
        const QuenchPolish polish = filingPolish(s);
        // Filing keeps the addresses of the test and the polish, so both must live until the loop
        // below has ended.
        const Filing filing{s, ctx.catalog, loopConsole, &pendingTest, &polish};
        LoopSummary summary;
        if (s.hopping.hoppingSwitch) {
            summary = runHopping(ctx, filing, executor, progress, loopConsole);
        } else {
            summary = fileInOrder(
                filing, executor, s.search.probeCount, probeLookahead, [&](int) { return drawStartGeometry(s, ctx.startCluster, ctx.random); },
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
    // A signal can also arrive after the loop has completed; the flag is read again so that this
    // run ends as interrupted too.
    const bool interrupted = end == LoopEnd::interrupted || interruptRequested.load();
    // A finished re-filing counts even if the catalog is empty, because the catalog then stands
    // for the folder's own minima. Otherwise at least one minimum must be present before an
    // interrupted run may replace the files.
    const bool filedAnything = !restartInterrupted && (s.search.startMode == 1 || ctx.catalog.count > 0);
    if (!interrupted || filedAnything) writeRunResultFiles(s, ctx.catalog);
    if (interrupted) {
        console.flush();
        if (restartInterrupted) {
            std::cerr << "clusmin: interrupted while re-filing " << trimTrailingBlanks(s.search.sourceFile)
                      << "; the result files are unchanged\n";
        } else {
            std::cerr << "clusmin: interrupted after probe " << lastFiled
                      << "; the result files hold the catalog as it stands\n";
        }
        // Moves the owner into a heap object that is deliberately not freed. Otherwise the last
        // reference would go when `handle` is destroyed, and destroying the executor would wait
        // for busy workers.
        static_cast<void>(new std::shared_ptr<void>(std::move(handle.owner)));
        return interruptedStatus;
    }
    writePathFile(s.workDir, s.path, path, s.model.profile->symbol, s.model.atomCount, console);
    if (fastEngine(s.engine)) {
        console << "\n FAST ENGINE: " << ctx.degenerateGradients
                << " GRADIENTS TAKEN BY DIFFERENCES AT LEVEL CROSSINGS\n";
    }
    console << "\n LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n";
    console.flush();
    return 0;
}

}  // namespace

ExecutorHandle makeThreadExecutor(const ExecutorRequest& request) {
    auto threads = std::make_shared<ThreadExecutor>();
    startThreadExecutor(*threads, request.settings, request.threadCount, request.operatorInput, request.interrupt);
    // The shared_ptr<void> still remembers how to destroy a ThreadExecutor. It has to travel with
    // the executor, which is built on the object it owns.
    return ExecutorHandle{threadExecutor(*threads), threads};
}

int runMain(const ElementProfile& profile, int argc, char** argv, const ExecutorMaker& makeExecutor) {
    const CommandLine line = parseCommandLine(profile, argc, argv);
    // The value -1 means go on; 0 and above are final statuses, such as 0 after --help or 2 for a
    // bad command line.
    if (line.exitStatus >= 0) return line.exitStatus;
    // Installed before the settings are read, so that a signal during setup is recorded instead of
    // killing the process.
    std::signal(SIGINT, onInterruptSignal);
    std::signal(SIGTERM, onInterruptSignal);

    RunContext ctx;
    ctx.console = &std::cout;
    ctx.operatorInput = &std::cin;
    try {
        const int status = runSearch(ctx, profile, line.threadCount, makeExecutor);
        if (status == interruptedStatus) {
            // Workers may still run; end the process without waiting for them.
            std::cout.flush();
            std::cerr.flush();
            // _Exit runs no destructors and flushes no streams, hence the two flushes above. The
            // context stays intact for workers until the process is gone.
            std::_Exit(interruptedStatus);
        }
        return status;
    } catch (const RunStopped& stop) {
        // Flushing the console first keeps its last lines ahead of the error message when both go
        // to one terminal.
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
