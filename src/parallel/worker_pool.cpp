/*
 * Keeps a fixed set of threads that take tasks from two queues, urgent before normal, each thread
 * with its own workspace. submit queues whole tasks as normal; parallelFor cuts an index range
 * into chunks shared through a Batch and queues helpers as urgent, so free workers join work in
 * progress before starting a new task. The calling thread takes chunks as well and returns once
 * every index is done. pool.mutex guards the queues and the startup counts, and a batch has its
 * own mutex for its tally and messages.
 */
#include "parallel/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace clusmin {
namespace {

// Each worker makes its own workspace, so that the threads zero their memory side by side
// rather than the starting thread one workspace after another.
void workerLoop(WorkerPool& pool, WorkerState& state, const ModelSettings model) {
    // An exception leaving a thread function would end the program, so it is kept here for
    // startPool to rethrow.
    std::exception_ptr failure;
    try {
        state.ws = makeWorkspace(model);
        if (state.operatorInput) state.ws.operatorInput = &state.operatorInput->stream;
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(pool.mutex);
        // Counted on failure too, or startPool would wait forever.
        ++pool.workspacesMade;
        if (failure && !pool.workspaceFailure) pool.workspaceFailure = failure;
    }
    pool.workspacesReady.notify_all();
    if (failure) return;
    for (;;) {
        std::function<void(WorkerState&)> task;
        {
            std::unique_lock lock(pool.mutex);
            pool.wake.wait(lock, [&] { return pool.stopping || !pool.urgent.empty() || !pool.normal.empty(); });
            if (!pool.urgent.empty()) {
                task = std::move(pool.urgent.front());
                pool.urgent.pop_front();
            } else if (!pool.normal.empty()) {
                task = std::move(pool.normal.front());
                pool.normal.pop_front();
            } else {
                return;   // stopping with nothing left
            }
        }
        // The lock is released by now, as the task may itself call parallelFor, which takes
        // pool.mutex.
        task(state);
    }
}

struct Batch {
    int count = 0;
    int chunkSize = 1;
    const IndexTask* task = nullptr;
    std::atomic<int> nextIndex{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    std::vector<std::pair<int, std::string>> messages;
};

// Takes chunks until none is left; diagnostic lines are kept with their index.
void runChunks(Batch& batch, WorkerState& state) {
    // The console is redirected for the batch and put back after it, since the calling thread goes
    // on using its workspace.
    std::ostream* saved = state.ws.console;
    state.ws.console = &state.console;
    for (;;) {
        const int first = batch.nextIndex.fetch_add(batch.chunkSize);
        if (first >= batch.count) break;
        const int last = std::min(batch.count, first + batch.chunkSize);
        for (int index = first; index < last; ++index) {
            (*batch.task)(index, state.ws);
            if (state.console.tellp() > 0) {
                std::lock_guard lock(batch.mutex);
                batch.messages.emplace_back(index, state.console.str());
                state.console.str(std::string());
            }
        }
        // Added after the chunk's messages are stored, so done == count means that all lines are
        // in as well.
        std::lock_guard lock(batch.mutex);
        batch.done += last - first;
        if (batch.done == batch.count) batch.finished.notify_all();
    }
    state.ws.console = saved;
}

}  // namespace

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        urgent.clear();
        normal.clear();
    }
    wake.notify_all();
    // A task already running is finished before its thread joins; the queued ones were dropped
    // above.
    for (std::thread& t : threads) t.join();
}

void startPool(WorkerPool& pool, const ModelSettings& model, int threadCount, std::istream* operatorInput) {
    for (int t = 0; t < threadCount; ++t) {
        auto state = std::make_unique<WorkerState>();
        if (operatorInput != nullptr) {
            state->operatorInput = std::make_unique<OperatorInput>(*operatorInput, pool.operatorInputLock);
        }
        pool.states.push_back(std::move(state));
    }
    for (int t = 0; t < threadCount; ++t) {
        pool.threads.emplace_back(workerLoop, std::ref(pool), std::ref(*pool.states[std::size_t(t)]), model);
    }
    std::unique_lock lock(pool.mutex);
    pool.workspacesReady.wait(lock, [&] { return pool.workspacesMade == threadCount; });
    // Workers that did get a workspace are still waiting for tasks; the pool's destructor ends
    // them.
    if (pool.workspaceFailure) std::rethrow_exception(pool.workspaceFailure);
}

void submit(WorkerPool& pool, std::function<void(WorkerState&)> task) {
    {
        std::lock_guard lock(pool.mutex);
        pool.normal.push_back(std::move(task));
    }
    pool.wake.notify_one();
}

void parallelFor(WorkerPool& pool, WorkerState& caller, int count, const IndexTask& task,
                 std::ostream& callerConsole) {
    if (count <= 0) return;
    const int threadCount = int(pool.threads.size());
    auto batch = std::make_shared<Batch>();
    batch->count = count;
    // Aims at about four chunks per thread: 100 indices on 8 threads give 100 / 32 = 3 per chunk,
    // hence 34 chunks, the last with one index, and min(8, 33) = 8 helpers.
    batch->chunkSize = std::max(1, count / (4 * threadCount));
    batch->task = &task;
    const int chunks = (count + batch->chunkSize - 1) / batch->chunkSize;
    const int helpers = std::min(threadCount, chunks - 1);
    if (helpers > 0) {
        {
            std::lock_guard lock(pool.mutex);
            for (int h = 0; h < helpers; ++h) {
                // A helper that starts after the batch is done finds no chunk and returns.
                pool.urgent.push_back([batch](WorkerState& state) { runChunks(*batch, state); });
            }
        }
        pool.wake.notify_all();
    }
    // Because the caller takes chunks too, the batch gets done even when every worker is busy
    // elsewhere.
    runChunks(*batch, caller);
    {
        std::unique_lock lock(batch->mutex);
        batch->finished.wait(lock, [&] { return batch->done == batch->count; });
        // Chunks end in no fixed order; sorting by index writes the lines as a serial loop would.
        std::sort(batch->messages.begin(), batch->messages.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& message : batch->messages) callerConsole << message.second;
        batch->task = nullptr;
    }
}

ParallelFor boundParallelFor(WorkerPool& pool, WorkerState& caller, std::ostream& callerConsole) {
    // A lone worker has no other to help it, so the result is an empty ParallelFor rather than one
    // that runs serially.
    if (pool.threads.size() < 2) return {};
    return [&pool, &caller, &callerConsole](int count, const IndexTask& task) {
        parallelFor(pool, caller, count, task, callerConsole);
    };
}

}  // namespace clusmin
