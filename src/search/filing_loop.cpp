#include "search/filing_loop.h"

#include <chrono>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <span>

#include "catalog/result_files.h"
#include "io/fixed_field_writer.h"
#include "io/run_stop.h"

namespace clusmin {
namespace {

constexpr std::chrono::milliseconds pollInterval{50};
// Rewriting every result file costs far more than filing a result and grows with the catalog,
// so while results are already waiting the files lag behind the filing by at most this long.
constexpr std::chrono::milliseconds longestUnwritten{1000};

[[noreturn]] void rethrowProbeError(const ProbeResult& result) {
    if (result.error == ProbeError::outOfMemory) throw std::bad_alloc();
    stopRun(result.errorMessage);
}

}  // namespace

LoopSummary fileInOrder(const Filing& filing, Executor& executor, int count, int lookahead,
                        const std::function<ProbeJob(int number)>& makeJob,
                        const std::function<void(const ProbeResult&, FilingOutcome)>& onFiled, FilingPolicy policy,
                        const std::atomic<bool>& interrupt) {
    LoopSummary summary;
    std::deque<int> inFlight;
    int nextNumber = 1;
    int failedSetUp = 0;                 // job whose makeJob threw; nothing beyond it is made
    std::exception_ptr setUpError;
    // The catalog is sorted after every filing, as writing the files does, so the filing
    // itself never depends on when the files were written.
    bool unwritten = false;
    auto lastWrite = std::chrono::steady_clock::now();
    auto writeFiles = [&] {
        if (!unwritten) return;
        unwritten = false;
        writeResultFiles(filing.settings, filing.catalog);
        lastWrite = std::chrono::steady_clock::now();
    };
    auto dispatch = [&] {
        // A start drawn from a result file must see every filing before it.
        if (policy.writeBeforeEachJob) writeFiles();
        const int number = nextNumber++;
        inFlight.push_back(number);
        try {
            ProbeJob job = makeJob(number);
            job.number = number;
            executor.submit(std::move(job));
        } catch (...) {
            failedSetUp = number;
            setUpError = std::current_exception();
        }
    };
    std::ostream& console = filing.console;
    for (int p = 1; p <= count; ++p) {
        while (failedSetUp == 0 && nextNumber <= count && nextNumber < p + lookahead) dispatch();
        if (inFlight.empty()) dispatch();
        const int number = inFlight.front();
        inFlight.pop_front();
        if (number == failedSetUp) {
            writeFiles();
            executor.cancelAll();
            std::rethrow_exception(setUpError);
        }
        std::optional<ProbeResult> result;
        if (unwritten) {
            result = executor.awaitResult(number, std::chrono::milliseconds(0));
            if (!result || std::chrono::steady_clock::now() - lastWrite >= longestUnwritten) writeFiles();
        }
        while (!result && !interrupt.load()) {
            result = executor.awaitResult(number, pollInterval);
            // Everything before this job is out, so its lines can be shown as they come.
            if (!result && !interrupt.load()) console << executor.takeConsole(number) << std::flush;
        }
        if (interrupt.load()) {
            summary.end = LoopEnd::interrupted;
            break;
        }
        console << result->console;
        if (result->error != ProbeError::none) {
            writeFiles();
            executor.cancelAll();
            rethrowProbeError(*result);
        }
        FilingOutcome outcome = FilingOutcome::failed;
        if (result->success) {
            const std::span<const double> pending =
                result->stationaryTestPending ? std::span<const double>(result->endPoint) : std::span<const double>();
            outcome = result->loose ? fileQuench(filing, *result)
                                    : fileEndPoint(filing, number, result->record, result->minimum,
                                                   result->initialFinds, false, pending);
            if (outcome == FilingOutcome::oldMinimum || outcome == FilingOutcome::newMinimum) {
                if (policy.writeFiles || policy.sortAfterFiling) sortCatalog(filing.catalog);
                if (policy.writeFiles) unwritten = true;
            }
        } else {
            console << " PROBE NO. " << fieldI(number, 4) << " FAILED!\n";
        }
        summary.lastFiled = number;
        console.flush();
        if (onFiled) onFiled(*result, outcome);
        if (outcome == FilingOutcome::catalogFull ||
            (result->success && policy.stopWhenFull &&
             filing.catalog.count >= filing.settings.search.catalogCapacity)) {
            summary.end = LoopEnd::catalogFull;
            break;
        }
    }
    writeFiles();
    // Jobs still running belong to a search that has ended.
    executor.cancelAll();
    return summary;
}

}  // namespace clusmin
