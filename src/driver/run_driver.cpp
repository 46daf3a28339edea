#include "driver/run_driver.h"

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

#include <unistd.h>

#include "analysis/classify.h"
#include "catalog/read_catalog.h"
#include "catalog/result_files.h"
#include "config/cluster_state.h"
#include "config/module_init.h"
#include "driver/model_description.h"
#include "driver/shared_text.h"
#include "driver/worker_pool.h"
#include "io/fixed_field_writer.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "minimize/minimizer.h"
#include "path/path.h"
#include "random/random_generator.h"
#include "random/start_geometry.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

constexpr std::string_view programVersion = "1.0.0";

// Set by SIGINT and SIGTERM; the handler does nothing else.
std::atomic<bool> interruptRequested{false};

extern "C" void onInterruptSignal(int) { interruptRequested.store(true); }

// The end result of one probe (or of one re-filed catalog entry), produced by a worker and
// filed by the main thread strictly in order.
struct ProbeSlot {
    int number = 0;
    bool restartEntry = false;
    int initialFinds = 1;
    std::vector<double> start;       // packed start geometry
    bool success = false;            // the minimizer ran to its end
    bool minimum = false;
    MINIMUM_TYPE record;
    SharedText output;               // the probe's lines before its outcome
    std::ostream& console = output.stream;
    std::exception_ptr error;
    bool ready = false;
};

struct SlotQueue {
    std::mutex mutex;
    std::condition_variable changed;
};

// Minimization and analysis of one probe on the worker's own workspace.
void runProbe(const RunSettings& s, WorkerPool& pool, WorkerState& worker, ProbeSlot& slot,
              const std::atomic<bool>& abandon) {
    Workspace& ws = worker.ws;
    std::ostream* savedConsole = ws.console;
    ws.console = &slot.console;
    const ParallelFor parallelFor = boundParallelFor(pool, worker, slot.console);
    if (slot.restartEntry) {
        unpackCoordinates(ws.cluster, slot.start);
        slot.success = true;
    } else {
        if (s.search.announceProbes) slot.console << " PROBE NO. " << fieldI(slot.number, 4) << " STARTED.\n";
        std::vector<double> v = slot.start;
        double energy = 0.0;
        const EnergyFunction f = [&](std::span<const double> point) { return stateEnergy(s, ws, point); };
        DisplacedEnergies displaced;
        if (parallelFor) {
            displaced = [&](std::span<const double> point, double h, std::span<double> energies) {
                displacedStateEnergies(s, parallelFor, point, h, energies);
            };
        }
        const MinimizerIo io{&slot.console, ws.operatorInput, &abandon};
        slot.success = minimizeEnergy(s.gradientMethod, v, energy, f, io, displaced);
        if (slot.success) unpackCoordinates(ws.cluster, v);
    }
    if (slot.success && !abandon.load()) {
        slot.minimum = analyzeEndPoint(s, ws, slot.record, *ws.operatorInput, parallelFor);
    }
    ws.console = savedConsole;
}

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
void drawStartGeometry(RunContext& ctx, ProbeSlot& slot) {
    RunSettings& s = ctx.settings;
    ClusterState& cluster = ctx.workspace.cluster;
    if (s.search.startMode == 2) {
        const std::string name = trimTrailingBlanks(s.search.sourceFile);
        FreeFormReader in;
        if (!openFreeForm(in, s.workDir / name, name)) stopRun(name + ": cannot open the reference minimum (darudiv.ini)");
        MINIMUM_TYPE reference;
        readMinimumBody(in, reference, true, s.atomCount);
        perturbedStartGeometry(cluster, ctx.random, reference.X.data(), reference.Y.data(), reference.Z.data(),
                               s.search.perturbationAmplitude);
    } else {
        randomStartGeometry(cluster, ctx.random);
    }
    slot.start.assign(std::size_t(3 * s.atomCount), 0.0);
    packCoordinates(cluster, slot.start);
}

enum class LoopEnd { completed, catalogFull, interrupted };

// One line on a terminal's standard error, rewritten in place after every probe; standard
// output stays the console of the search.
struct ProgressLine {
    bool enabled = false;
    int total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::string clockText(double seconds) {
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

void showProgress(const ProgressLine& progress, int done, int minima) {
    if (!progress.enabled) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    std::string line = "\r probes " + std::to_string(done) + "/" + std::to_string(progress.total) + ", minima " +
                       std::to_string(minima) + ", elapsed " + clockText(elapsed);
    if (done > 0 && done < progress.total) line += ", left about " + clockText(elapsed / done * (progress.total - done));
    line += "\033[K";
    std::cerr << line << std::flush;
}

void endProgress(const ProgressLine& progress) {
    if (progress.enabled) std::cerr << "\r\033[K" << std::flush;
}

// Runs the jobs produced by makeSlot for numbers 1..count on the pool and files them in order.
// makeSlot runs on the main thread in order; lookahead bounds how far it may run ahead.
template <typename MakeSlot>
LoopEnd runInOrder(RunContext& ctx, WorkerPool& pool, int count, int lookahead, MakeSlot makeSlot,
                   bool stopWhenFull, bool writeFiles, int& lastFiled, const ProgressLine& progress) {
    SlotQueue queue;
    std::atomic<bool> abandon{false};
    std::deque<std::shared_ptr<ProbeSlot>> inFlight;
    int nextNumber = 1;
    LoopEnd end = LoopEnd::completed;
    auto dispatch = [&]() {
        auto slot = std::make_shared<ProbeSlot>();
        slot->number = nextNumber++;
        try {
            makeSlot(*slot);
        } catch (...) {
            slot->error = std::current_exception();
            slot->ready = true;
            inFlight.push_back(slot);
            return;
        }
        inFlight.push_back(slot);
        const RunSettings& s = ctx.settings;
        submit(pool, [slot, &s, &pool, &queue, &abandon](WorkerState& worker) {
            try {
                runProbe(s, pool, worker, *slot, abandon);
            } catch (...) {
                slot->error = std::current_exception();
            }
            std::lock_guard lock(queue.mutex);
            slot->ready = true;
            queue.changed.notify_all();
        });
    };
    for (int p = 1; p <= count; ++p) {
        while (nextNumber <= count && nextNumber < p + lookahead) {
            if (!inFlight.empty() && inFlight.back()->error) break;   // no work beyond a failed set-up
            dispatch();
        }
        if (inFlight.empty()) dispatch();
        std::shared_ptr<ProbeSlot> slot = inFlight.front();
        {
            std::unique_lock lock(queue.mutex);
            while (!slot->ready) {
                queue.changed.wait_for(lock, std::chrono::milliseconds(50));
                if (interruptRequested.load()) abandon.store(true);
                // Everything before this probe is out, so its lines can be shown as they come.
                if (!slot->ready && !interruptRequested.load()) {
                    lock.unlock();
                    *ctx.console << slot->output.buffer.takeNew() << std::flush;
                    lock.lock();
                }
            }
        }
        inFlight.pop_front();
        if (interruptRequested.load()) {
            abandon.store(true);
            end = LoopEnd::interrupted;
            break;
        }
        *ctx.console << slot->output.buffer.takeNew();
        if (slot->error) {
            abandon.store(true);
            std::rethrow_exception(slot->error);
        }
        ctx.probeNumber = slot->number;
        if (slot->success) {
            const FilingOutcome outcome = fileEndPoint(ctx, slot->record, slot->minimum, slot->initialFinds, writeFiles);
            lastFiled = slot->number;
            if (outcome == FilingOutcome::catalogFull ||
                (stopWhenFull && ctx.catalog.count >= ctx.settings.search.catalogCapacity)) {
                end = LoopEnd::catalogFull;
                break;
            }
        } else {
            *ctx.console << " PROBE NO. " << fieldI(slot->number, 4) << " FAILED!\n";
            lastFiled = slot->number;
        }
        ctx.console->flush();
        showProgress(progress, slot->number, ctx.catalog.count);
    }
    abandon.store(true);
    // Probes still running belong to a search that has ended; wait for them before the
    // workspaces they use go away.
    for (auto& slot : inFlight) {
        std::unique_lock lock(queue.mutex);
        queue.changed.wait(lock, [&] { return slot->ready; });
    }
    return end;
}

// Re-files the catalog of sourceFile. Its result files are written once, after the last
// entry: the source is usually this folder's own MINIMA.TXT, and rewriting it entry by entry
// would lose the entries not yet re-filed if the run were killed or interrupted meanwhile.
// Returns false when interrupted; the result files are then as they were.
bool restart(RunContext& ctx, WorkerPool& pool, int lookahead, int& lastFiled) {
    const RunSettings& s = ctx.settings;
    const std::string name = trimTrailingBlanks(s.search.sourceFile);
    FreeFormReader in;
    if (!openFreeForm(in, s.workDir / name, name)) return true;   // no earlier catalog: a fresh search
    const int capacity = s.search.catalogCapacity > 0 ? s.search.catalogCapacity : 0;
    std::vector<MINIMUM_TYPE> records;   // sized by the reader to the entries in the file
    std::vector<int> findCounts;
    const int count = readCatalog(in, s.atomCount, capacity, records, findCounts);
    in.owned.reset();
    const int n = s.atomCount;
    int next = 0;
    const LoopEnd end = runInOrder(
        ctx, pool, count, lookahead,
        [&](ProbeSlot& slot) {
            const MINIMUM_TYPE& entry = records[std::size_t(next)];
            slot.restartEntry = true;
            slot.initialFinds = findCounts[std::size_t(next)];
            slot.start.assign(std::size_t(3 * n), 0.0);
            for (int i = 0; i < n; ++i) {
                slot.start[std::size_t(i)] = entry.X[std::size_t(i)];
                slot.start[std::size_t(n + i)] = entry.Y[std::size_t(i)];
                slot.start[std::size_t(2 * n + i)] = entry.Z[std::size_t(i)];
            }
            ++next;
        },
        false, false, lastFiled, ProgressLine{});
    if (end == LoopEnd::interrupted) return false;
    writeResultFiles(ctx);
    return true;
}

void writePathFile(RunContext& ctx, PathList& path) {
    const RunSettings& s = ctx.settings;
    const std::filesystem::path file = s.workDir / "path.xyz";
    std::ofstream out(file, std::ios::trunc);
    if (!out) stopRun("path.xyz: cannot create file");
    if (!s.path.pathSwitch) return;
    pathLengths(path.points, path.count, s.atomCount, path.lengths);
    writePathFrames(out, path.count, path.points, path.count, path.lengths, s.profile->symbol, s.atomCount);
    out.close();
    if (!out) stopRun("path.xyz: cannot write file");
    *ctx.console << "\n LOOK TO FILE PATH.XYZ!\n";
}

int runSearch(RunContext& ctx, int threadCount) {
    std::ostream& console = *ctx.console;
    RunSettings& s = ctx.settings;
    pathInit(ctx);
    PathList path = makePathList(s.path.pathCapacity);
    console << " START OF COMPUTATION FOR CLUSTER " << fieldA(s.profile->symbol, 2) << fieldI(s.atomCount, 2) << "+\n";
    console.flush();
    readSearchSettings(ctx);
    ctx.catalog = makeCatalog(s.search.catalogCapacity);
    ctx.workspace = makeWorkspace(s);
    ctx.workspace.console = ctx.console;
    ctx.workspace.operatorInput = ctx.operatorInput;
    seedRandomGenerator(ctx.random, s.search.seed);
    s.modelDescription = buildModelDescription(s.modelSwitches);

    WorkerPool pool;
    startPool(pool, s, threadCount, ctx.operatorInput);
    const int lookahead = 2 * threadCount;
    int lastFiled = 0;
    LoopEnd end = LoopEnd::completed;
    // An interrupt before this run has filed a minimum leaves the folder's result files as
    // they are: they may hold an earlier search.
    bool restartInterrupted = false;
    if (s.search.startMode == 1) {
        restartInterrupted = !restart(ctx, pool, lookahead, lastFiled);
        if (restartInterrupted) end = LoopEnd::interrupted;
    }
    if (interruptRequested.load()) {
        end = LoopEnd::interrupted;
    } else if (end != LoopEnd::interrupted) {
        const int probeLookahead = (s.search.startMode == 2 && sourceIsResultFile(s)) ? 1 : lookahead;
        lastFiled = 0;
        ProgressLine progress;
        progress.enabled = isatty(STDERR_FILENO) != 0 && s.search.probeCount > 0;
        progress.total = s.search.probeCount;
        end = runInOrder(ctx, pool, s.search.probeCount, probeLookahead,
                         [&](ProbeSlot& slot) { drawStartGeometry(ctx, slot); }, true, true, lastFiled, progress);
        endProgress(progress);
    }
    const bool interrupted = end == LoopEnd::interrupted || interruptRequested.load();
    const bool filedAnything = !restartInterrupted && (s.search.startMode == 1 || ctx.catalog.count > 0);
    if (!interrupted || filedAnything) writeResultFiles(ctx);
    if (interrupted) {
        console.flush();
        if (restartInterrupted) {
            std::cerr << "clusmin: interrupted while re-filing " << trimTrailingBlanks(s.search.sourceFile)
                      << "; the result files are unchanged\n";
        } else {
            std::cerr << "clusmin: interrupted after probe " << lastFiled
                      << "; the result files hold the catalog as it stands\n";
        }
        return 130;
    }
    writePathFile(ctx, path);
    console << "\n LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n";
    console.flush();
    return 0;
}

void printUsage(std::ostream& out, const ElementProfile& profile) {
    const std::string program = "clusmin_" + std::string(profile.symbol == "Xe" ? "xe" : profile.symbol == "Kr" ? "kr" : "ar");
    out << "Usage: " << program << " [--threads N] [--help] [--version]\n"
        << "Searches the potential energy surface of " << profile.symbol
        << "N+ for local minima, in the working directory.\n"
        << "Reads:  global.ini hamilton.ini triatom.ini extfield.ini pes.ini gradmtd.ini path.ini darudiv.ini\n"
        << "Writes: MINIMA.TXT MINIMA.XYZ MIN_001.TXT ... path.xyz\n"
        << "  --threads N  worker threads (default: all hardware threads); results do not depend on it\n"
        << "Exit status: 0 search completed, 1 input or output error, 2 bad command line, 130 interrupted\n";
}

}  // namespace

int runMain(const ElementProfile& profile, int argc, char** argv) {
    int threadCount = int(std::thread::hardware_concurrency());
    if (threadCount < 1) threadCount = 1;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout, profile);
            return 0;
        }
        if (arg == "--version") {
            std::cout << "clusmin " << programVersion << " (" << profile.symbol << ")\n";
            return 0;
        }
        if (arg == "--threads" && a + 1 < argc) {
            const std::string value = argv[++a];
            char* endPointer = nullptr;
            const long parsed = std::strtol(value.c_str(), &endPointer, 10);
            if (value.empty() || *endPointer != '\0' || parsed < 1 || parsed > 1024) {
                std::cerr << "clusmin: --threads needs a whole number from 1 to 1024, found \"" << value << "\"\n";
                printUsage(std::cerr, profile);
                return 2;
            }
            threadCount = int(parsed);
            continue;
        }
        std::cerr << "clusmin: unknown argument \"" << arg << "\"\n";
        printUsage(std::cerr, profile);
        return 2;
    }
    std::signal(SIGINT, onInterruptSignal);
    std::signal(SIGTERM, onInterruptSignal);

    RunContext ctx;
    ctx.settings.profile = &profile;
    try {
        return runSearch(ctx, threadCount);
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
