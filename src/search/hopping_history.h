#pragma once

#include "config/run_settings.h"
#include "search/basin_hopping.h"

namespace clusmin {

// The folder's HOPPING.TXT. A restart (start mode 1) continues the walks of the one it finds,
// when that is a history of this cluster.
void continueHoppingHistoryFile(const RunSettings& s, HoppingRun& run);
void writeHoppingHistoryFile(const RunSettings& s, const HoppingRun& run);

}  // namespace clusmin
