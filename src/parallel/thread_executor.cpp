/*
 * Runs whole probes on a worker pool and presents it as an Executor whose closures refer to one
 * ThreadExecutor. A submitted job gets a JobState in the jobs map; a worker stores the result,
 * marks it ready and signals changed, and awaitResult takes the result and drops the entry.
 * te.mutex guards the map, the results and the ready flags, while console text has its own lock.
 * startThreadExecutor must run first, since the worker count is read from the started pool.
 */
#include "parallel/thread_executor.h"

#include <utility>

#include "search/probe.h"

namespace clusmin {

void startThreadExecutor(ThreadExecutor& te, const RunSettings& settings, int threadCount,
                         std::istream* operatorInput, const std::atomic<bool>& interrupt) {
    te.settings = &settings;
    te.engine = bindEngine(settings);
    te.interrupt = &interrupt;
    startPool(te.pool, settings.model, threadCount, operatorInput);
    te.filing.ws = makeWorkspace(settings.model);
}

Executor threadExecutor(ThreadExecutor& te) {
    Executor e;
    e.workerCount = int(te.pool.threads.size());
    e.submit = [&te](ProbeJob job) {
        auto state = std::make_shared<ThreadExecutor::JobState>();
        {
            std::lock_guard lock(te.mutex);
            // Entered before the task is queued, so awaitResult finds the number even while the
            // job still waits for a worker.
            te.jobs[job.number] = state;
        }
        submit(te.pool, [&te, state, job = std::move(job)](WorkerState& worker) {
            std::ostream& console = state->output.stream;
            const ParallelFor parallelFor = boundParallelFor(te.pool, worker, console);
            ProbeResult result = runProbe(*te.settings, te.engine, worker.ws, parallelFor, console, job, te.abandon);
            std::lock_guard lock(te.mutex);
            state->result = std::move(result);
            state->ready = true;
            te.changed.notify_all();
        });
    };
    e.awaitResult = [&te](int number, std::chrono::milliseconds wait) -> std::optional<ProbeResult> {
        std::unique_lock lock(te.mutex);
        const auto found = te.jobs.find(number);
        if (found == te.jobs.end()) return std::nullopt;
        const std::shared_ptr<ThreadExecutor::JobState> state = found->second;
        // A wait of zero is a plain poll; on a timeout the entry stays, so the same number can be
        // asked for again.
        if (!te.changed.wait_for(lock, wait, [&] { return state->ready; })) return std::nullopt;
        ProbeResult result = std::move(state->result);
        result.console = state->output.buffer.takeNew();
        te.jobs.erase(number);
        return result;
    };
    e.takeConsole = [&te](int number) -> std::string {
        std::shared_ptr<ThreadExecutor::JobState> state;
        {
            std::lock_guard lock(te.mutex);
            const auto found = te.jobs.find(number);
            if (found == te.jobs.end()) return {};
            state = found->second;
        }
        return state->output.buffer.takeNew();
    };
    e.cancelAll = [&te] {
        te.abandon.store(true);
        std::unique_lock lock(te.mutex);
        // Queued jobs still start, see the flag and end at once; the workspaces stay valid.
        const auto noneRunning = [&] {
            for (const auto& [number, state] : te.jobs)
                if (!state->ready) return false;
            return true;
        };
        while (!noneRunning()) {
            if (te.interrupt->load()) return;   // the flag stays raised: the run is ending
            // Raising the interrupt flag does not by itself signal changed, so the wait is cut
            // into 50 ms slices to look at it.
            te.changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        te.jobs.clear();
        // Lowered only once every job is ready; any earlier, a queued job could start without
        // seeing it and run in full.
        te.abandon.store(false);
    };
    e.filingParallelFor = [&te](int count, const IndexTask& task, std::ostream& console) {
        parallelFor(te.pool, te.filing, count, task, console);
    };
    return e;
}

}  // namespace clusmin
