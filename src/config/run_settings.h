#pragma once

#include <filesystem>
#include <string>

#include "config/engine_settings.h"
#include "config/hopping_settings.h"
#include "config/model_settings.h"
#include "config/search_settings.h"
#include "minimize/gradient_method_settings.h"
#include "path/path_settings.h"

namespace clusmin {

// Everything the settings files say, read once by the initialization chain and read-only
// afterwards. The energy of a geometry depends only on `model`.
struct RunSettings {
    std::filesystem::path workDir{"."};
    ModelSettings model;
    double boxLength = 0.0;                     // bohr, global.ini: edge of the start-geometry cube
    bool pesReservedSwitch = false;             // pes.ini 2: read, unused
    GradientMethodSettings gradientMethod;
    PathSettings path;
    SearchSettings search;
    EngineSettings engine;                      // engine.ini, optional
    HoppingSettings hopping;                    // hopping.ini, optional
    std::string modelDescription;               // 100 characters
};

}  // namespace clusmin
