#pragma once

#include <string>

#include "config/model_settings.h"

namespace clusmin {

inline constexpr int modelDescriptionLength = 100;

// The model text of the result-file headers, e.g. "DIM + SO + N3(DDD)", blank-padded to 100.
std::string buildModelDescription(const ModelSwitches& m);

}  // namespace clusmin
