#include "search/filing.h"

#include <cstddef>

#include "analysis/identity.h"
#include "catalog/result_files.h"
#include "io/fixed_field_writer.h"

namespace clusmin {

void writeResultFiles(const RunSettings& s, MinimumCatalog& catalog) {
    const ResultFileContext files{s.workDir, s.model.profile->symbol, s.model.atomCount, s.modelDescription};
    writeResultFiles(files, catalog);
}

FilingOutcome fileEndPoint(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, bool minimum,
                           int initialFinds, bool writeFiles) {
    std::ostream& console = filing.console;
    if (!minimum) {
        console << " PROBE NO. " << fieldI(probeNumber, 4) << " SADDLE POINT?\n";
        return FilingOutcome::notMinimum;
    }
    MinimumCatalog& catalog = filing.catalog;
    const int n = filing.settings.model.atomCount;
    const double minimumStep = filing.settings.gradientMethod.minimumStep;
    FilingOutcome outcome = FilingOutcome::newMinimum;
    for (int k = 1; k <= catalog.count; ++k) {
        if (sameMinimumReorderingStored(record, catalog.records[std::size_t(k - 1)], minimumStep, n)) {
            console << " OLD MINIMUM NO. " << fieldI(k, 3) << "\n\n";
            catalog.findCounts[std::size_t(k - 1)] += 1;
            outcome = FilingOutcome::oldMinimum;
            break;
        }
    }
    if (outcome == FilingOutcome::newMinimum) {
        if (catalog.count >= catalog.capacity) {
            console << " CATALOG FULL (" << catalog.capacity
                    << " MINIMA): NEW MINIMUM OF PROBE NO. " << fieldI(probeNumber, 4) << " NOT STORED!\n";
            return FilingOutcome::catalogFull;
        }
        console << " NEW MINIMUM!\n\n";
        catalog.records.push_back(record);
        catalog.findCounts.push_back(initialFinds);
        catalog.count += 1;
    }
    console.flush();
    if (writeFiles) writeResultFiles(filing.settings, catalog);
    return outcome;
}

}  // namespace clusmin
