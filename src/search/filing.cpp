/*
 * Decides what becomes of a probe's end point: a saddle point, a repeat of a catalog entry, a new
 * entry, or nothing stored. Both filing functions run the identity test before any stationary test
 * or polish of their own, since a match already settles the answer. fileQuench may compare twice,
 * with the loose record and then the polished one, before it ends in the same helpers as
 * fileEndPoint. Those helpers change the shared catalog without locking, so filing calls must run
 * one after another.
 */
#include "search/filing.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "model/spin_orbit_field.h"
#include "catalog/minimum_type.h"
#include "catalog/result_files.h"
#include "io/fixed_field_writer.h"
#include "io/free_form_reader.h"
#include "surface/workspace.h"
#include "surface/transitions.h"

namespace clusmin {

void writeRunResultFiles(const RunSettings& s, MinimumCatalog& catalog) {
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
    Workspace ws = makeWorkspace(model);
    return computeSpectrum(model, ws, packedCoordinates(record, n));
}

}  // namespace

// With a field both sides are oriented copies, so neither found nor the entries change. Without
// one the entries themselves are compared and may have their atoms reordered. The first match ends
// the search: a match at k = 2 returns 3, which leaves 0 free to mean none.
int matchingEntry(const RunSettings& settings, const MINIMUM_TYPE& found, std::span<MINIMUM_TYPE> entries) {
    const int n = settings.model.atomCount;
    const double minimumStep = settings.gradientMethod.minimumStep;
    const bool field = fieldActs(settings.model.switches);
    MINIMUM_TYPE oriented = found;
    if (field) orientStandard(oriented, n, DiagnosticSink{});
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (field) {
            // Stored field minima keep their found orientation; compare oriented copies.
            MINIMUM_TYPE stored = entries[k];
            orientStandard(stored, n, DiagnosticSink{});
            if (sameMinimumReorderingStored(oriented, stored, minimumStep, n)) return int(k) + 1;
        } else if (sameMinimumReorderingStored(oriented, entries[k], minimumStep, n)) {
            return int(k) + 1;
        }
    }
    return 0;
}

namespace {

void saddleLine(const Filing& filing, int probeNumber) {
    filing.console << " PROBE NO. " << fieldI(probeNumber, 4) << " SADDLE POINT?\n";
}

FilingOutcome fileAsOld(const Filing& filing, int k, int initialFinds) {
    filing.console << " OLD MINIMUM NO. " << fieldI(k, 3) << "\n\n";
    // k counts from 1: entry 3 keeps its count at index 2.
    filing.catalog.findCounts[std::size_t(k - 1)] += initialFinds;
    return FilingOutcome::oldMinimum;
}

// An end point no entry matches. With a pendingEndPoint its stationary test is made first.
FilingOutcome fileAsNew(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, int initialFinds,
                        std::span<const double> pendingEndPoint) {
    MinimumCatalog& catalog = filing.catalog;
    MINIMUM_TYPE tested;
    const MINIMUM_TYPE* entry = &record;
    if (!pendingEndPoint.empty()) {
        // Filing an untested end point could put a saddle point in the catalog, so a missing test
        // is an error and not a reason to skip it.
        if (filing.pendingTest == nullptr || !*filing.pendingTest) {
            throw std::logic_error("an end point without its stationary test reached a filing that cannot make it");
        }
        // The test writes into the record it gets and the caller's is const, so it works on a
        // copy, which then becomes the entry to store.
        tested = record;
        if (!(*filing.pendingTest)(tested, pendingEndPoint)) {
            saddleLine(filing, probeNumber);
            return FilingOutcome::notMinimum;
        }
        entry = &tested;
    }
    // Checked after the test, so a saddle point is reported as one even when the catalog is full.
    if (catalog.count >= catalog.capacity) {
        filing.console << " CATALOG FULL (" << catalog.capacity << " MINIMA): NEW MINIMUM OF PROBE NO. "
                       << fieldI(probeNumber, 4) << " NOT STORED!\n";
        return FilingOutcome::catalogFull;
    }
    filing.console << " NEW MINIMUM!\n\n";
    // The lists grow at the end and in step, so one index serves a minimum in each; spectra is
    // filled only with its switch on.
    catalog.records.push_back(*entry);
    catalog.findCounts.push_back(initialFinds);
    if (filing.settings.engine.spectraSwitch) catalog.spectra.push_back(spectrumOf(filing.settings.model, *entry));
    catalog.count += 1;
    return FilingOutcome::newMinimum;
}

// Made anew for each lookup, because a push_back on records may move the storage the span points
// to.
std::span<MINIMUM_TYPE> entriesOf(MinimumCatalog& catalog) {
    return std::span<MINIMUM_TYPE>(catalog.records.data(), std::size_t(catalog.count));
}

}  // namespace

FilingOutcome fileEndPoint(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, bool minimum,
                           int initialFinds, std::span<const double> pendingEndPoint) {
    if (!minimum) {
        saddleLine(filing, probeNumber);
        return FilingOutcome::notMinimum;
    }
    const int k = matchingEntry(filing.settings, record, entriesOf(filing.catalog));
    const FilingOutcome outcome = k > 0 ? fileAsOld(filing, k, initialFinds)
                                        : fileAsNew(filing, probeNumber, record, initialFinds, pendingEndPoint);
    if (outcome == FilingOutcome::notMinimum || outcome == FilingOutcome::catalogFull) return outcome;
    filing.console.flush();
    return outcome;
}

FilingOutcome fileQuench(const Filing& filing, ProbeResult& result) {
    const int number = result.number;
    if (!result.minimum) {
        saddleLine(filing, number);
        return FilingOutcome::notMinimum;
    }
    // Comes before any comparison, so such a quench adds no find to an entry it may equal.
    if (result.aboveWindow) {
        filing.console << " NOT FILED: ABOVE THE WINDOW\n\n";
        return FilingOutcome::aboveWindow;
    }
    MinimumCatalog& catalog = filing.catalog;
    const auto asOld = [&](int k) {
        result.record = catalog.records[std::size_t(k - 1)];
        return fileAsOld(filing, k, result.initialFinds);
    };
    // A match here spares the polish; crossings of a polish the worker has already made are then
    // not counted.
    if (const int k = matchingEntry(filing.settings, result.record, entriesOf(catalog)); k > 0) return asOld(k);
    if (!result.polished) {
        if (filing.polish == nullptr || !*filing.polish) {
            throw std::logic_error("a loose quench reached a filing that cannot polish it");
        }
        (*filing.polish)(result);
    }
    result.degenerateGradients += result.polishCrossings;
    if (!result.polishConverged) {
        filing.console << " PROBE NO. " << fieldI(number, 4) << " FAILED!\n";
        return FilingOutcome::failed;
    }
    result.record = result.polishedRecord;
    // The polished record can match an entry the loose one missed, hence a second comparison
    // before it is treated as new.
    if (const int k = matchingEntry(filing.settings, result.record, entriesOf(catalog)); k > 0) return asOld(k);
    if (result.polishTested) {
        // The worker made the test this filing would make, of the same end point.
        result.degenerateGradients += result.testCrossings;
        if (!result.polishTestedMinimum) {
            saddleLine(filing, number);
            return FilingOutcome::notMinimum;
        }
        // The empty span tells fileAsNew that no test is due.
        return fileAsNew(filing, number, result.record, result.initialFinds, {});
    }
    return fileAsNew(filing, number, result.record, result.initialFinds, result.polishedEndPoint);
}

}  // namespace clusmin
