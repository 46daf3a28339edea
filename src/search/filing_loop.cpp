/*
 * Turns results that complete in any order into filings in strict number order. A queue of job
 * numbers joins the two sides: dispatch makes and submits jobs at its back, and the main loop
 * waits for the one at its front, files it, and calls onFiled. Result files are written in the
 * gaps, when the awaited job is not ready or the last write is too old. Normal, full and
 * interrupted ends all pass through one last write and cancelAll.
 */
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

// Running out of memory stays a std::bad_alloc that callers can catch as such; any other error
// ends the run with the job's message.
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
    bool unwritten = false;
    auto lastWrite = std::chrono::steady_clock::now();
    auto writeFiles = [&] {
        if (!unwritten) return;
        unwritten = false;
        if (policy.timedWrite) {
            policy.timedWrite();
        } else {
            writeRunResultFiles(filing.settings, filing.catalog);
        }
        lastWrite = std::chrono::steady_clock::now();
    };
    // With timedWrite set this does nothing, even when filings are unwritten: the last write is
    // then the caller's.
    const auto lastWriteOfLoop = [&] {
        if (!policy.timedWrite) writeFiles();
    };
    const auto sinceWrite = [&] { return std::chrono::steady_clock::now() - lastWrite; };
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
            // The number is already queued, so the exception is kept until the loop reaches it and
            // every earlier job has been filed.
            failedSetUp = number;
            setUpError = std::current_exception();
        }
    };
    std::ostream& console = filing.console;
    // With lookahead 4, jobs 1 to 3 go out at p = 1 and job 4 follows at p = 2. A lookahead of 1
    // sends none ahead; the empty queue then starts one job per turn.
    for (int p = 1; p <= count; ++p) {
        while (failedSetUp == 0 && nextNumber <= count && nextNumber < p + lookahead) dispatch();
        if (inFlight.empty()) dispatch();
        const int number = inFlight.front();
        inFlight.pop_front();
        if (number == failedSetUp) {
            lastWriteOfLoop();
            executor.cancelAll();
            std::rethrow_exception(setUpError);
        }
        std::optional<ProbeResult> result;
        // A wait of zero only asks whether the result is there. If it is, the write is put off
        // until latestWrite has passed, so a stream of ready results is not held up by file work.
        if (unwritten && sinceWrite() >= policy.soonestWrite) {
            result = executor.awaitResult(number, std::chrono::milliseconds(0));
            if (!result || sinceWrite() >= policy.latestWrite) writeFiles();
        }
        while (!result && !interrupt.load()) {
            if (unwritten && sinceWrite() >= policy.soonestWrite) writeFiles();
            result = executor.awaitResult(number, pollInterval);
            // Everything before this job is out, so its lines can be shown as they come.
            if (!result && !interrupt.load()) console << executor.takeConsole(number) << std::flush;
        }
        // An interrupt wins over a result that has just arrived: it is dropped unfiled, and
        // lastFiled stays at the job before.
        if (interrupt.load()) {
            summary.end = LoopEnd::interrupted;
            break;
        }
        console << result->console;
        if (result->error != ProbeError::none) {
            lastWriteOfLoop();
            executor.cancelAll();
            rethrowProbeError(*result);
        }
        FilingOutcome outcome = FilingOutcome::failed;
        if (result->success) {
            const std::span<const double> pending =
                result->stationaryTestPending ? std::span<const double>(result->endPoint) : std::span<const double>();
            outcome = result->loose ? fileQuench(filing, *result)
                                    : fileEndPoint(filing, number, result->record, result->minimum,
                                                   result->initialFinds, pending);
            // An old minimum counts too, because its find count has changed.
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
        // A search's own line for the quench goes out now, not with the next job's filing.
        console.flush();
        // A minimum that could not be stored ends the loop whatever stopWhenFull says; the second
        // test ends it as soon as the last place is taken, without waiting for one that does not
        // fit.
        if (outcome == FilingOutcome::catalogFull ||
            (result->success && policy.stopWhenFull &&
             filing.catalog.count >= filing.settings.search.catalogCapacity)) {
            summary.end = LoopEnd::catalogFull;
            break;
        }
    }
    lastWriteOfLoop();
    // Jobs still running belong to a search that has ended.
    executor.cancelAll();
    return summary;
}

}  // namespace clusmin
