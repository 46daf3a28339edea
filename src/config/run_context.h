#pragma once

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "catalog/minimum_type.h"
#include "config/cluster_state.h"
#include "config/model_switches.h"
#include "config/search_settings.h"
#include "config/surface_settings.h"
#include "elements/element_profile.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/matrix.h"
#include "minimize/gradient_method_settings.h"
#include "path/path_settings.h"
#include "random/random_generator.h"

namespace clusmin {

// Filled by the initialization chain and darudiv.ini; read-only afterwards.
struct RunSettings {
    std::filesystem::path workDir{"."};
    const ElementProfile* profile = nullptr;   // the gas compiled into the program
    int atomCount = 0;                          // N, global.ini
    double boxLength = 0.0;                     // bohr, global.ini
    GradientMethodSettings gradientMethod;
    ModelSwitches modelSwitches;
    SurfaceSettings surface;
    ElementTables curves;
    PathSettings path;
    SearchSettings search;
    std::string modelDescription;               // 100 characters
};

// Everything one energy evaluation writes, sized once. One per thread.
struct Workspace {
    ClusterState cluster;
    ComplexMatrix hamiltonian;          // 6N x 6N, full Hermitian after a build
    std::vector<double> eigenvalues;    // 6N, ascending
    ComplexMatrix eigenvectors;         // 6N x 6N, valid after stateAnalysis
    std::vector<double> atomCharges;    // N
    RealMatrix hessian;                 // 3N x 3N
    EigenScratch scratch;
    std::vector<double> trialVector;    // 3N, a displaced geometry
    std::ostream* console = &std::cout;         // diagnostic lines of the solvers
    std::istream* operatorInput = &std::cin;    // operator pauses
};

Workspace makeWorkspace(const RunSettings& settings);

// Done flags of the guarded initializations; each is set last.
struct InitFlags {
    bool path = false, minimumType = false, gradientMethod = false, surface = false,
         coordinateVector = false, clusterState = false, hamiltonian = false, element = false,
         triatom = false;
};

// One run: settings, init state, the main workspace, the catalog and the generator.
struct RunContext {
    RunSettings settings;
    InitFlags done;
    Workspace workspace;
    MinimumCatalog catalog;
    MINIMUM_TYPE workingRecord;
    int probeNumber = 0;
    bool analysisStatus = false;
    RandomGenerator random;
    std::ostream* console = &std::cout;
    std::istream* operatorInput = &std::cin;
    std::vector<std::string> filesRead;   // settings files in the order they were opened
};

}  // namespace clusmin
