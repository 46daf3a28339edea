/*
 * Fills a record from the workspace's current geometry and decides whether it is a minimum.
 * analyzeEndPoint copies the coordinates, takes energy and charges after the state analysis,
 * orients the record and computes its Hessian eigenvalues before isMinimum judges it. The atoms
 * are put in charge order only once the point has passed.
 */
#include "analysis/end_point.h"

#include <cstddef>
#include <span>

#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "analysis/stationary_point.h"
#include "model/spin_orbit_field.h"
#include "surface/hessian.h"
#include "surface/state_energy.h"

namespace clusmin {

void orientForFiling(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record) {
    const int n = model.atomCount;
    if (fieldActs(model.switches)) {
        // The rotation is done on a copy, so the record's own atoms are only centred; just the
        // three moments are taken back.
        MINIMUM_TYPE oriented = record;
        orientStandard(oriented, n, diagnosticSink(ws));
        centreAtoms(record, n);
        record.Jxx = oriented.Jxx;
        record.Jyy = oriented.Jyy;
        record.Jzz = oriented.Jzz;
    } else {
        orientStandard(record, n, diagnosticSink(ws));
    }
}

void copyCoordinates(const ClusterState& cluster, MINIMUM_TYPE& record, int atomCount) {
    for (int i = 0; i < atomCount; ++i) {
        record.X[std::size_t(i)] = cluster.x[std::size_t(i)];
        record.Y[std::size_t(i)] = cluster.y[std::size_t(i)];
        record.Z[std::size_t(i)] = cluster.z[std::size_t(i)];
    }
}

bool analyzeEndPoint(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record,
                     const ParallelFor& parallelFor) {
    const int n = model.atomCount;
    copyCoordinates(ws.cluster, record, n);
    stateAnalysis(model, ws);
    record.E0 = ws.eigenvalues[std::size_t(model.stateIndex - 1)];
    for (int i = 0; i < n; ++i) record.Q[std::size_t(i)] = ws.atomCharges[std::size_t(i)];
    orientForFiling(model, ws, record);
    // One value per coordinate: 3 atoms use the first 9 entries of HESS.
    hessianEigenvalues(model, ws, std::span<double>(record.HESS.data(), std::size_t(3 * n)), parallelFor);
    orderByMagnitude(record.HESS.data(), 3 * n);
    const bool minimum = isMinimum(record, n);
    if (minimum) sortAtomsByCharge(record, n);
    return minimum;
}

}  // namespace clusmin
