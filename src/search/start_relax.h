#pragma once

#include <span>
#include <vector>

#include "config/model_settings.h"
#include "config/run_settings.h"
#include "search/probe_job.h"

namespace clusmin {

// The neutral pair energy: the neutral dimer curve summed over all pairs (hartree), its gradient
// in the packed order into gradient. No eigenvalue problem: a small part of one DIM gradient.
double neutralPairEnergy(const ModelSettings& model, std::span<const double> packed, std::span<double> gradient);

// Relaxes a packed start geometry on the neutral pair energy to neutralRelaxTolerance. A random
// start or a crossover offspring lies far from any minimum; this takes it most of the way down
// at almost no cost, so the DIM quench after it needs far fewer gradients.
inline constexpr double neutralRelaxTolerance = 1.0e-5;   // hartree/bohr
void relaxOnNeutralPairs(const ModelSettings& model, std::vector<double>& packed);

// Whether a search's first starts are drawn at random (start mode 0, no seedCatalog).
inline bool randomFirstStarts(const RunSettings& s) { return s.search.startMode == 0 && s.hopping.seedCatalog.empty(); }

// A far start (a random start, a walker's reset, a crossover offspring) marked for its worker
// to relax first as hopping.ini's preRelax asks: on neutral pairs, or without spin-orbit
// coupling. The worker's threads, not the job's maker, pay for it.
void relaxFarStart(const RunSettings& s, ProbeJob& job);

}  // namespace clusmin
