#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "search/executor.h"
#include "search/filing.h"
#include "search/probe_job.h"

namespace clusmin {

// The one timer of the result files. Rewriting them costs far more than filing a result and
// grows with the catalog, so after filed minima the loop rewrites them once the next result
// is not ready, but no sooner than soonestWrite after the last write and, while results keep
// coming, at the latest latestWrite after it; once more at the end, and before the loop stops
// on an error. The catalog is sorted after every filed minimum, so neither the console nor the
// catalog depends on when the files were written.
struct FilingPolicy {
    bool stopWhenFull = true;   // end once the catalog holds catalogCapacity minima
    bool writeFiles = true;     // the result files, on the timer
    std::chrono::milliseconds soonestWrite{0};
    std::chrono::milliseconds latestWrite{1000};
    // Makes the timer's writes in place of writeRunResultFiles (basin hopping: from copies on
    // a thread of its own, HOPPING.TXT with them); the last write, at the end or before an
    // error stops the loop, is then the caller's.
    std::function<void()> timedWrite = {};
    bool writeBeforeEachJob = false;   // makeJob reads the result files (start mode 2 around a
                                       // MIN_nnn.TXT of this run): write them before every job
    bool sortAfterFiling = false;      // without writeFiles, still sort the catalog after every
                                       // filed minimum, so its numbering never depends on when
                                       // the caller writes the files
};

enum class LoopEnd { completed, catalogFull, interrupted };

struct LoopSummary {
    LoopEnd end = LoopEnd::completed;
    int lastFiled = 0;          // number of the last job filed (0: none)
};

// Jobs 1..count: makeJob(k) runs on the calling thread in number order, at most `lookahead`
// jobs ahead of the one being filed (the random stream is drawn there, so it never depends
// on the executor). Results are filed strictly in number order, whatever order they complete
// in; onFiled runs after each, with the outcome (failed for a probe without an end point).
// An error of makeJob or of a job stops the search when its turn comes, after every earlier
// job has been filed. `interrupt` ends the loop between filings; running jobs are cancelled.
LoopSummary fileInOrder(const Filing& filing, Executor& executor, int count, int lookahead,
                        const std::function<ProbeJob(int number)>& makeJob,
                        const std::function<void(const ProbeResult&, FilingOutcome)>& onFiled, FilingPolicy policy,
                        const std::atomic<bool>& interrupt);

}  // namespace clusmin
