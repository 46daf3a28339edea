#include "mpi/mpi_executor.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "io/run_stop.h"
#include "parallel/probe_codec.h"

namespace clusmin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::microseconds idlePause{100};
constexpr std::chrono::milliseconds localSlice{1};

int capacityOf(const MpiExecutor& e, int rank) {
    // Rank 0's threads need no job in reserve: the next one is handed over without a trip.
    return rank == 0 ? e.threadCount : e.threadCount + 1;
}

void handOut(MpiExecutor& e) {
    while (!e.waiting.empty()) {
        int rank = -1;
        for (int step = 0; step < e.rankCount; ++step) {
            const int r = (e.nextRank + step) % e.rankCount;
            if (e.held[std::size_t(r)] < capacityOf(e, r)) {
                rank = r;
                break;
            }
        }
        if (rank < 0) return;
        e.nextRank = (rank + 1) % e.rankCount;
        ProbeJob job = std::move(e.waiting.front());
        e.waiting.pop_front();
        e.placed[job.number] = rank;
        e.held[std::size_t(rank)] += 1;
        if (rank == 0) {
            e.localRunning.push_back(job.number);
            e.localView.submit(std::move(job));
        } else {
            post(e.link, rank, MessageKind::job, withHeader(e.epoch, encodeJob(job)));
        }
    }
}

void collect(MpiExecutor& e, int rank, ProbeResult result) {
    e.held[std::size_t(rank)] -= 1;
    const int number = result.number;
    e.done[number] = std::move(result);
}

// Takes in whatever has arrived from the worker ranks and from rank 0's threads, then hands
// out the jobs that now find room.
void pump(MpiExecutor& e) {
    while (std::optional<Message> message = receive(MPI_ANY_SOURCE, e.interrupt)) {
        if (message->kind != MessageKind::result) continue;
        if (headerOf(message->bytes) != e.epoch) continue;   // a job of a search that has ended
        collect(e, message->source, decodeResult(afterHeader(message->bytes)));
    }
    for (auto at = e.localRunning.begin(); at != e.localRunning.end();) {
        std::optional<ProbeResult> result = e.localView.awaitResult(*at, std::chrono::milliseconds(0));
        if (!result) {
            ++at;
            continue;
        }
        at = e.localRunning.erase(at);
        collect(e, 0, std::move(*result));
    }
    handOut(e);
    reap(e.link);
}

std::optional<ProbeResult> takeDone(MpiExecutor& e, int number) {
    const auto found = e.done.find(number);
    if (found == e.done.end()) return std::nullopt;
    ProbeResult result = std::move(found->second);
    e.done.erase(found);
    e.placed.erase(number);
    return result;
}

bool known(const MpiExecutor& e, int number) {
    if (e.placed.contains(number)) return true;
    for (const ProbeJob& job : e.waiting)
        if (job.number == number) return true;
    return false;
}

// Nothing when the file cannot be opened: the settings chain went on without it (gradmtd.ini
// gives way to built-in values), and a worker that finds no copy does the same.
std::optional<std::string> fileBytes(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) stopRun(name + ": cannot read file to send it to the other ranks");
    return bytes;
}

}  // namespace

void startMpiExecutor(MpiExecutor& e, const RunSettings& settings, const std::vector<std::string>& filesRead,
                      int threadCount, std::istream* operatorInput, const std::atomic<bool>& interrupt) {
    MPI_Comm_size(MPI_COMM_WORLD, &e.rankCount);
    e.threadCount = threadCount;
    e.interrupt = &interrupt;
    warnAboutNarrowBinding(0, threadCount);
    e.held.assign(std::size_t(e.rankCount), 0);
    // The workers read the same bytes from a folder of their own: nothing assumes a shared
    // file system.
    std::vector<SettingsFile> files;
    for (const std::string& name : filesRead) {
        if (std::optional<std::string> bytes = fileBytes(settings.workDir / name, name)) files.push_back({name, std::move(*bytes)});
    }
    const std::vector<std::byte> message = withHeader(threadCount, encodeSettingsFiles(files));
    for (int rank = 1; rank < e.rankCount; ++rank) post(e.link, rank, MessageKind::settings, message);
    startThreadExecutor(e.local, settings, threadCount, operatorInput, interrupt);
    e.localView = threadExecutor(e.local);
}

Executor mpiExecutor(MpiExecutor& e) {
    Executor view;
    view.workerCount = e.rankCount * e.threadCount;
    // The stationary tests of new entries run on rank 0's threads: the filing waits for them.
    view.filingParallelFor = e.localView.filingParallelFor;
    view.submit = [&e](ProbeJob job) {
        e.waiting.push_back(std::move(job));
        pump(e);
    };
    view.awaitResult = [&e](int number, std::chrono::milliseconds wait) -> std::optional<ProbeResult> {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            pump(e);
            if (std::optional<ProbeResult> result = takeDone(e, number)) return result;
            if (!known(e, number)) return std::nullopt;
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            const auto found = e.placed.find(number);
            if (found != e.placed.end() && found->second == 0 && left >= localSlice) {
                // Waits on the thread itself, briefly, so the other ranks are still heard.
                if (std::optional<ProbeResult> result = e.localView.awaitResult(number, localSlice)) {
                    e.held[0] -= 1;
                    e.placed.erase(number);
                    std::erase(e.localRunning, number);
                    return result;
                }
            } else {
                std::this_thread::sleep_for(std::min<std::chrono::microseconds>(left, idlePause));
            }
        }
    };
    view.takeConsole = [&e](int number) -> std::string {
        // A job on another rank brings its lines with its result.
        const auto found = e.placed.find(number);
        if (found == e.placed.end() || found->second != 0 || e.done.contains(number)) return {};
        return e.localView.takeConsole(number);
    };
    view.cancelAll = [&e] {
        e.waiting.clear();
        e.localView.cancelAll();
        e.epoch += 1;
        for (int rank = 1; rank < e.rankCount; ++rank) post(e.link, rank, MessageKind::cancel, withHeader(e.epoch, {}));
        e.held.assign(std::size_t(e.rankCount), 0);
        e.placed.clear();
        e.localRunning.clear();
        e.done.clear();
        reap(e.link);
    };
    return view;
}

}  // namespace clusmin
