#pragma once

#include <array>
#include <vector>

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

// Sites of a Mackay icosahedron, shell after shell (1, 12, 42, 92, ... sites: 10 k^2 + 2 in
// shell k), whose edges along a shell are `spacing` apart; shells 0..shells.
std::vector<std::array<double, 3>> mackaySites(int shells, double spacing);
// A start on those sites: the complete shells that fit, the rest of the N atoms on sites of
// the next shell drawn at random, every coordinate then displaced by up to half of jitter.
void latticeStartGeometry(ClusterState& cluster, RandomGenerator& rng, double spacing);
inline constexpr double latticeJitter = 0.5;   // bohr, full width
// The neutral dimer's bond length (bohr), where its curve's slope changes sign.
double neutralBondLength(const ModelSettings& model);
// A random start as the settings draw it: in the box, or on the icosahedron (startLattice).
void randomStart(const RunSettings& s, ClusterState& cluster, RandomGenerator& rng);

// The start geometry of a probe, drawn in `cluster` in probe order on the main thread: random
// in the box, or (start mode 2) the reference minimum of sourceFile perturbed.
ProbeJob drawStartGeometry(const RunSettings& s, ClusterState& cluster, RandomGenerator& rng);

// Start mode 2 reads its reference from a file the run itself may rewrite; then the next
// probe's start must wait until the previous probe is filed.
bool sourceIsResultFile(const RunSettings& s);

}  // namespace clusmin
