#pragma once

#include <istream>
#include <ostream>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"
#include "model/cluster_state.h"
#include "random/random_generator.h"

namespace clusmin {

// One run of a program: its settings, catalog and random stream, and the streams `main`
// binds (the console of the search and the operator's input).
struct RunContext {
    RunSettings settings;
    MinimumCatalog catalog;
    RandomGenerator random;
    ClusterState startCluster;               // where start geometries are drawn
    std::ostream* console = nullptr;
    std::istream* operatorInput = nullptr;
    long degenerateGradients = 0;            // fast engine: gradients by differences at a crossing
};

}  // namespace clusmin
