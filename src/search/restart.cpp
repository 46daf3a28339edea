/*
 * Turns the entries of an existing catalog file into jobs and passes them through the ordinary
 * filing loop, so that a run begins with those minima already filed. The title check comes first
 * and stops the run before any entry is read. After it the whole file is held in memory, and job k
 * is built from record k and its find count.
 */
#include "search/restart.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "io/token_parser.h"
#include "search/filing.h"
#include "search/filing_loop.h"

namespace clusmin {

void checkCatalogCluster(const std::filesystem::path& file, const std::string& name, const RunSettings& s) {
    FreeFormReader in;
    // An unreadable file passes here, because refileCatalog makes its own attempt to open it and
    // treats a failure as a fresh search.
    if (!openFreeForm(in, file, name)) return;
    CatalogTitle title;
    if (!parseCatalogTitle(readLine(in, 200), title)) return;   // not a header this program writes
    const std::string& symbol = title.symbol;
    const int atoms = title.atomCount;
    const std::string_view ours = s.model.profile->symbol;
    // Either difference stops the run: a title with 4 atoms in a run of 5 is refused even when the
    // symbols agree.
    if (symbol != ours || atoms != s.model.atomCount) {
        stopRun(name + ": the catalog holds minima of " + std::string(withoutTrailingBlanks(symbol)) +
                std::to_string(atoms) + "+, but this run is " + std::string(ours) +
                std::to_string(s.model.atomCount) + "+");
    }
}

bool refileCatalog(const RunSettings& s, MinimumCatalog& catalog, std::ostream& console, Executor& executor,
                   int lookahead, long& degenerateGradients, const std::atomic<bool>& interrupt) {
    const std::string name = trimTrailingBlanks(s.search.sourceFile);
    FreeFormReader in;
    if (!openFreeForm(in, s.workDir / name, name)) return true;
    checkCatalogCluster(s.workDir / name, name, s);
    const int capacity = s.search.catalogCapacity > 0 ? s.search.catalogCapacity : 0;
    const int n = s.model.atomCount;
    std::vector<MINIMUM_TYPE> records;   // sized by the reader to the entries in the file
    std::vector<int> findCounts;
    const int count = readCatalog(in, n, capacity, records, findCounts);
    // The records are in memory by now, so the reader gives up its input before the jobs run and
    // before the result files, perhaps this very file, are written.
    in.owned.reset();
    // Job numbers count from 1, so job 1 takes records[0]. The lambda refers to records and
    // findCounts, which must therefore outlive the loop.
    const auto entryJob = [&](int number) {
        const MINIMUM_TYPE& entry = records[std::size_t(number - 1)];
        ProbeJob job;
        job.kind = JobKind::restartEntry;
        job.initialFinds = findCounts[std::size_t(number - 1)];
        job.start = packedCoordinates(entry, n);
        return job;
    };
    const Filing filing{s, catalog, console};
    // Adds to the caller's total without resetting it, whatever the filing's outcome was.
    const auto countCrossings = [&](const ProbeResult& result, FilingOutcome) {
        degenerateGradients += result.degenerateGradients;
    };
    const LoopSummary summary = fileInOrder(filing, executor, count, lookahead, entryJob, countCrossings,
                                            FilingPolicy{.stopWhenFull = false, .writeFiles = false}, interrupt);
    if (summary.end == LoopEnd::interrupted) return false;
    writeRunResultFiles(s, catalog);
    return true;
}

}  // namespace clusmin
