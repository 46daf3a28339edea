#pragma once

#include "config/run_context.h"

namespace clusmin {

// The guarded initializations. Each returns at once when its done flag is set, runs the
// initializations it depends on, reads its own settings file and sets its flag last.
void pathInit(RunContext& ctx);
void minimumTypeInit(RunContext& ctx);
void gradientMethodInit(RunContext& ctx);
void surfaceInit(RunContext& ctx);
void coordinateVectorInit(RunContext& ctx);
void clusterStateInit(RunContext& ctx);
void hamiltonianInit(RunContext& ctx);
void elementInit(RunContext& ctx);
void triatomInit(RunContext& ctx);

// darudiv.ini, read by the run driver after the first console line.
void readSearchSettings(RunContext& ctx);

}  // namespace clusmin
