#include "mpi/mpi_worker.h"

#include <mpi.h>
#include <stdlib.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/init_chain.h"
#include "io/run_stop.h"
#include "mpi/mpi_link.h"
#include "parallel/probe_codec.h"
#include "parallel/thread_executor.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::microseconds shortestPause{50};
constexpr std::chrono::microseconds longestPause{1000};

// Waits for rank 0's next message, pausing between looks rather than spinning a core that the
// probes want.
Message nextMessageFromRankZero() {
    std::chrono::microseconds pause = shortestPause;
    for (;;) {
        if (std::optional<Message> message = receive(0)) return std::move(*message);
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, longestPause);
    }
}

// The settings chain reads files from a folder, so the bytes rank 0 sent go into a private
// one for the length of the reading.
RunSettings readShippedSettings(const ElementProfile& profile, const std::vector<SettingsFile>& files) {
    std::string pattern = (fs::temp_directory_path() / "clusmin_rank_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) stopRun("cannot create a temporary folder for the settings files");
    const fs::path dir = pattern;
    struct RemoveFolder {
        fs::path dir;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    for (const SettingsFile& file : files) {
        const fs::path target = dir / file.name;
        fs::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << file.bytes;
        if (!out.flush()) stopRun(file.name + ": cannot write the temporary copy of the settings file");
    }
    SettingsChain chain = makeSettingsChain(dir, profile, nullptr);
    return readRunSettings(chain, {});
}

int serve(const ElementProfile& profile, const Message& start, int rank) {
    const int threadCount = int(headerOf(start.bytes));
    warnAboutNarrowBinding(rank, threadCount);
    const RunSettings settings = readShippedSettings(profile, decodeSettingsFiles(afterHeader(start.bytes)));
    std::istringstream noInput;
    const std::atomic<bool> neverInterrupted{false};
    ThreadExecutor threads;
    startThreadExecutor(threads, settings, threadCount, &noInput, neverInterrupted);
    Executor executor = threadExecutor(threads);
    MpiLink link;
    std::int64_t epoch = 0;
    std::vector<int> running;   // job numbers handed to the threads, results not yet sent
    std::chrono::microseconds pause = shortestPause;
    for (;;) {
        bool busy = false;
        while (std::optional<Message> message = receive(0)) {
            busy = true;
            switch (message->kind) {
            case MessageKind::job:
                if (headerOf(message->bytes) == epoch) {
                    ProbeJob job = decodeJob(afterHeader(message->bytes));
                    running.push_back(job.number);
                    executor.submit(std::move(job));
                }
                break;
            case MessageKind::cancel:
                executor.cancelAll();
                running.clear();
                epoch = headerOf(message->bytes);
                break;
            case MessageKind::quit:
                // Rank 0 takes in whatever is still under way until the bye, so every
                // send completes.
                executor.cancelAll();
                post(link, 0, MessageKind::bye, {});
                finishSends(link);
                return 0;
            default:
                break;
            }
        }
        for (auto at = running.begin(); at != running.end();) {
            std::optional<ProbeResult> result = executor.awaitResult(*at, std::chrono::milliseconds(0));
            if (!result) {
                ++at;
                continue;
            }
            busy = true;
            post(link, 0, MessageKind::result, withHeader(epoch, encodeResult(*result)));
            at = running.erase(at);
        }
        reap(link);
        if (busy) {
            pause = shortestPause;
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(2 * pause, longestPause);
        }
    }
}

}  // namespace

int runWorkerRank(const ElementProfile& profile) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // mpirun ends a job by SIGTERM to every rank and SIGKILL a second later, but at once when a
    // rank has already gone. While the workers stay, rank 0 has that second to write the
    // catalog as it stands; the workers end with the job.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    try {
        const Message start = nextMessageFromRankZero();
        if (start.kind != MessageKind::settings) {   // rank 0 stopped before the search
            MpiLink link;
            post(link, 0, MessageKind::bye, {});
            return 0;
        }
        return serve(profile, start, rank);
    } catch (const RunStopped& stop) {
        std::cerr << "clusmin: rank " << rank << ": " << stop.what() << '\n';
    } catch (const std::exception& error) {
        std::cerr << "clusmin: rank " << rank << ": " << error.what() << '\n';
    }
    std::cerr.flush();
    MPI_Abort(MPI_COMM_WORLD, 1);
    return 1;
}

}  // namespace clusmin
