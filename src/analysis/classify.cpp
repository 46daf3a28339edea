/*
 * Turns the end point of a probe into a record and files it among the known minima.
 * classifyEndPoint runs the two steps in order: analyzeEndPoint fills the context's working record
 * from the workspace, then fileEndPoint compares it with the stored records and either counts a
 * repeat or appends a new entry. A point that is not a minimum is only reported on the console.
 */
#include "analysis/classify.h"

#include <cstddef>
#include <string>

#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "catalog/result_files.h"
#include "io/fixed_field_writer.h"
#include "surface/hessian.h"
#include "surface/state_energy.h"

namespace clusmin {

bool analyzeEndPoint(const RunSettings& s, Workspace& ws, MINIMUM_TYPE& record, std::istream& operatorInput,
                     const ParallelFor& parallelFor) {
    const int n = s.atomCount;
    for (int i = 0; i < n; ++i) {
        record.X[std::size_t(i)] = ws.cluster.x[std::size_t(i)];
        record.Y[std::size_t(i)] = ws.cluster.y[std::size_t(i)];
        record.Z[std::size_t(i)] = ws.cluster.z[std::size_t(i)];
    }
    bool status = false;
    stateAnalysis(s, ws, status);
    // stateIndex counts from 1, so state 1 reads eigenvalues[0].
    record.E0 = ws.eigenvalues[std::size_t(s.surface.stateIndex - 1)];
    for (int i = 0; i < n; ++i) record.Q[std::size_t(i)] = ws.atomCharges[std::size_t(i)];
    orientStandard(record, n, *ws.console, operatorInput);
    hessianEigenvalues(s, ws, record, status, parallelFor);
    const bool minimum = isMinimum(record, n);
    if (minimum) sortAtomsByCharge(record, n);
    return minimum;
}

void writeResultFiles(RunContext& ctx) {
    const RunSettings& s = ctx.settings;
    const ResultFileContext files{s.workDir, s.profile->symbol, s.atomCount, s.modelDescription};
    writeResultFiles(files, ctx.catalog);
}

FilingOutcome fileEndPoint(RunContext& ctx, const MINIMUM_TYPE& record, bool minimum, int initialFinds,
                           bool writeFiles) {
    std::ostream& console = *ctx.console;
    if (!minimum) {
        console << " PROBE NO. " << fieldI(ctx.probeNumber, 4) << " SADDLE POINT?\n";
        return FilingOutcome::notMinimum;
    }
    MinimumCatalog& catalog = ctx.catalog;
    const int n = ctx.settings.atomCount;
    const double minimumStep = ctx.settings.gradientMethod.minimumStep;
    FilingOutcome outcome = FilingOutcome::newMinimum;
    // Entry k, numbered from 1 as printed, sits at index k - 1. The first match ends the search,
    // so one end point raises at most one find count.
    for (int k = 1; k <= catalog.count; ++k) {
        if (sameMinimum(record, catalog.records[std::size_t(k - 1)], minimumStep, n)) {
            console << " OLD MINIMUM NO. " << fieldI(k, 3) << "\n\n";
            catalog.findCounts[std::size_t(k - 1)] += 1;
            outcome = FilingOutcome::oldMinimum;
            break;
        }
    }
    if (outcome == FilingOutcome::newMinimum) {
        // Checked after the search, so a full catalog still counts repeats. With capacity 50 and
        // count 50 a new minimum is reported but dropped, and the return skips the result files.
        if (catalog.count >= catalog.capacity) {
            console << " CATALOG FULL (" << catalog.capacity
                    << " MINIMA): NEW MINIMUM OF PROBE NO. " << fieldI(ctx.probeNumber, 4) << " NOT STORED!\n";
            return FilingOutcome::catalogFull;
        }
        console << " NEW MINIMUM!\n\n";
        // The record, its find count and count grow together, because the search above uses count
        // as the bound for both arrays.
        catalog.records.push_back(record);
        catalog.findCounts.push_back(initialFinds);
        catalog.count += 1;
    }
    console.flush();
    if (writeFiles) writeResultFiles(ctx);
    return outcome;
}

FilingOutcome classifyEndPoint(RunContext& ctx, int initialFinds) {
    const bool minimum = analyzeEndPoint(ctx.settings, ctx.workspace, ctx.workingRecord, *ctx.operatorInput);
    return fileEndPoint(ctx, ctx.workingRecord, minimum, initialFinds);
}

}  // namespace clusmin
