/*
 * Connects a hopping run with HOPPING.TXT in its work folder, reading it on a restart and writing
 * it under the same cluster label.
 */
#include "search/hopping_history.h"

#include <fstream>
#include <ostream>

#include "catalog/result_files.h"

namespace clusmin {
namespace {

std::string labelOf(const RunSettings& s) {
    const ResultFileContext files{s.workDir, s.model.profile->symbol, s.model.atomCount, s.modelDescription, {}};
    return clusterLabel(files);
}

}  // namespace

void continueHoppingHistoryFile(const RunSettings& s, HoppingRun& run) {
    // In other start modes an earlier history is not read; a file that cannot be opened leaves run
    // unchanged.
    if (s.search.startMode != 1) return;
    std::ifstream earlier(s.workDir / "HOPPING.TXT");
    if (earlier) continueHoppingHistory(run, earlier, labelOf(s));
}

void writeHoppingHistoryFile(const RunSettings& s, const HoppingRun& run) {
    const std::string label = labelOf(s);
    writeFileAtomically(s.workDir, "HOPPING.TXT", [&](std::ostream& out) { writeHoppingHistory(out, run, label); });
}

}  // namespace clusmin
