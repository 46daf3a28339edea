#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/model_settings.h"

namespace clusmin {

// Growth and etching starts of a walk: the walkers' first geometries made from the catalog
// of a cluster one atom smaller or larger (hopping.ini, seedCatalog). Narrow funnels that
// random starts rarely reach are often one atom away from the neighbour's lowest minimum.
// A catalog of the run's own size (another model's, say) gives its entries as filed: one
// model's lowest minimum is often another's, or lies in its funnel.
// Geometries are packed as ProbeJob::start: x of atoms 1..M, then y, then z (bohr).

// Growth: the added atom sits on a ray from the centroid in one of these directions, where
// coming in from outside it first comes this close to an atom of the cluster.
inline constexpr int growthSiteCount = 16;
inline constexpr double growthContactDistance = 7.0;   // bohr
// Etching: one of the atoms farthest from the centroid among those holding less than this
// share of the hole goes.
inline constexpr int etchingAtomCount = 12;
inline constexpr double etchingNeutralCharge = 0.05;

// Direction `site` (0-based, below growthSiteCount) of a Fibonacci sphere: evenly spread
// unit vectors, the same in every run.
std::array<double, 3> growthDirection(int site);

// The geometry v of M atoms with atom M + 1 added at growth site `site`.
std::vector<double> grownGeometry(std::span<const double> v, int site);

// The atoms (0-based) an etching start may remove, farthest from the centroid first (the
// lower index first at equal distance): at most etchingAtomCount of those with a charge
// below etchingNeutralCharge, or, where no atom is that neutral, of all atoms.
std::vector<int> outerNeutralAtoms(std::span<const double> v, std::span<const double> charges);

// The geometry v without atom `atom` (0-based); the others keep their order.
std::vector<double> withoutAtom(std::span<const double> v, int atom);

// The entries of a seed catalog that walkers start from, lowest first.
struct NeighbourCatalog {
    int atomCount = 0;                          // M of the entries: N - 1, N or N + 1
    int runAtomCount = 0;                       // N
    std::vector<std::vector<double>> entries;   // packed geometries
    std::vector<std::vector<int>> removable;    // per entry of an N + 1 catalog: outerNeutralAtoms
};

// Reads the catalog `file` (named `name` in messages) for walkers of the run's model, the
// lowest `walkers` entries at most; the charges of an N + 1 catalog come from the run's
// surface at the filed geometries. A file that cannot be read, holds no minima, or holds
// another gas or a size other than N - 1, N and N + 1 stops the run, naming it.
NeighbourCatalog readNeighbourCatalog(const std::filesystem::path& file, const std::string& name,
                                      const ModelSettings& model, int walkers);

// Start `candidate` (0-based; walker w takes candidate w - 1): entry e = candidate mod E of
// the E entries and that entry's site (growth) or atom (etching) number
// (candidate div E) mod S, S its count of sites or removable atoms. So the walkers take the
// lowest entries first, each with its first site, then the second sites, and so on. An entry
// of the run's own size is its start as filed.
std::vector<double> neighbourStart(const NeighbourCatalog& catalog, int candidate);

}  // namespace clusmin
