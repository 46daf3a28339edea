#include "search/filing.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "model/spin_orbit_field.h"
#include "catalog/result_files.h"
#include "io/fixed_field_writer.h"
#include "io/free_form_reader.h"
#include "model/workspace.h"
#include "surface/transitions.h"

namespace clusmin {

void writeResultFiles(const RunSettings& s, MinimumCatalog& catalog) {
    // The reference of start modes 1 and 2 survives even when it looks like a stale MIN_nnn.TXT.
    const std::string source = trimTrailingBlanks(s.search.sourceFile);
    const ResultFileContext files{s.workDir, s.model.profile->symbol, s.model.atomCount, s.modelDescription, source,
                                  s.engine.spectraSwitch};
    writeResultFiles(files, catalog);
}

namespace {

// Once per new entry, on a workspace of its own: a full solve at the filed geometry.
Spectrum spectrumOf(const ModelSettings& model, const MINIMUM_TYPE& record) {
    const int n = model.atomCount;
    std::vector<double> v(std::size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        v[std::size_t(i)] = record.X[std::size_t(i)];
        v[std::size_t(n + i)] = record.Y[std::size_t(i)];
        v[std::size_t(2 * n + i)] = record.Z[std::size_t(i)];
    }
    Workspace ws = makeWorkspace(model);
    return computeSpectrum(model, ws, v);
}

}  // namespace

FilingOutcome fileEndPoint(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, bool minimum,
                           int initialFinds, bool writeFiles, std::span<const double> pendingEndPoint) {
    std::ostream& console = filing.console;
    const auto saddle = [&] {
        console << " PROBE NO. " << fieldI(probeNumber, 4) << " SADDLE POINT?\n";
        return FilingOutcome::notMinimum;
    };
    if (!minimum) return saddle();
    MinimumCatalog& catalog = filing.catalog;
    const int n = filing.settings.model.atomCount;
    const double minimumStep = filing.settings.gradientMethod.minimumStep;
    const bool field = fieldActs(filing.settings.model.switches);
    MINIMUM_TYPE found = record;
    if (field) orientStandard(found, n, DiagnosticSink{});
    FilingOutcome outcome = FilingOutcome::newMinimum;
    for (int k = 1; k <= catalog.count; ++k) {
        MINIMUM_TYPE& entry = catalog.records[std::size_t(k - 1)];
        bool same = false;
        if (field) {
            // Stored field minima keep their found orientation; compare oriented copies.
            MINIMUM_TYPE stored = entry;
            orientStandard(stored, n, DiagnosticSink{});
            same = sameMinimumReorderingStored(found, stored, minimumStep, n);
        } else {
            same = sameMinimumReorderingStored(found, entry, minimumStep, n);
        }
        if (same) {
            console << " OLD MINIMUM NO. " << fieldI(k, 3) << "\n\n";
            catalog.findCounts[std::size_t(k - 1)] += initialFinds;
            outcome = FilingOutcome::oldMinimum;
            break;
        }
    }
    if (outcome == FilingOutcome::newMinimum) {
        MINIMUM_TYPE tested;
        const MINIMUM_TYPE* entry = &record;
        if (!pendingEndPoint.empty()) {
            if (filing.pendingTest == nullptr || !*filing.pendingTest) {
                throw std::logic_error("an end point without its stationary test reached a filing that cannot make it");
            }
            tested = record;
            if (!(*filing.pendingTest)(tested, pendingEndPoint)) return saddle();
            entry = &tested;
        }
        if (catalog.count >= catalog.capacity) {
            console << " CATALOG FULL (" << catalog.capacity
                    << " MINIMA): NEW MINIMUM OF PROBE NO. " << fieldI(probeNumber, 4) << " NOT STORED!\n";
            return FilingOutcome::catalogFull;
        }
        console << " NEW MINIMUM!\n\n";
        catalog.records.push_back(*entry);
        catalog.findCounts.push_back(initialFinds);
        if (filing.settings.engine.spectraSwitch) catalog.spectra.push_back(spectrumOf(filing.settings.model, *entry));
        catalog.count += 1;
    }
    console.flush();
    if (writeFiles) writeResultFiles(filing.settings, catalog);
    return outcome;
}

}  // namespace clusmin
