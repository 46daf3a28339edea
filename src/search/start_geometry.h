#pragma once

#include "config/run_settings.h"
#include "model/cluster_state.h"
#include "random/random_generator.h"
#include "search/probe_job.h"

namespace clusmin {

inline constexpr double minDistance = 3.0;             // bohr, to every atom placed earlier
inline constexpr double maxNeighbourDistance = 8.0;    // bohr, to the nearest atom placed earlier
inline constexpr long maxPlacementAttempts = 1000000;  // rejected draws per atom before the run stops

// Draws atoms 1..N of the cluster one after the other inside the cube of edge boxLength (bohr)
// centred on the origin.
void randomStartGeometry(ClusterState& cluster, RandomGenerator& rng, double boxLength);
// Draws atom i (1-based) until it keeps its distance to atoms 1..i-1 and has a close enough neighbour among them.
void placeAtomRandomly(ClusterState& cluster, RandomGenerator& rng, int i, double boxLength);
// Reference geometry (bohr, atoms 1..N at index 0..N-1) plus a uniform displacement of full
// width amplitude in every coordinate; always draws exactly 3N numbers.
void perturbedStartGeometry(ClusterState& cluster, RandomGenerator& rng, const double* rx, const double* ry,
                            const double* rz, double amplitude);

// The start geometry of a probe, drawn in `cluster` in probe order on the main thread: random
// in the box, or (start mode 2) the reference minimum of sourceFile perturbed.
ProbeJob drawStartGeometry(const RunSettings& s, ClusterState& cluster, RandomGenerator& rng);

// Start mode 2 reads its reference from a file the run itself may rewrite; then the next
// probe's start must wait until the previous probe is filed.
bool sourceIsResultFile(const RunSettings& s);

}  // namespace clusmin
