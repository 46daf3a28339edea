#pragma once

#include <functional>

#include "config/model_settings.h"
#include "surface/workspace.h"

namespace clusmin {

// One independent piece of work: index in [0, count), run on a workspace that nothing else
// uses during the call.
using IndexTask = std::function<void(int index, Workspace& ws)>;
// Runs task once for every index, possibly on several threads, and returns when all are done.
// An empty ParallelFor means: one after the other on the caller's workspace.
using ParallelFor = std::function<void(int count, const IndexTask& task)>;

}  // namespace clusmin
