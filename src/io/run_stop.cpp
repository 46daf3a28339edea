/*
 * Ends a run by throwing RunStopped instead of exiting the process.
 */
#include "io/run_stop.h"

#include <utility>

namespace clusmin {

void stopRun(std::string message) { throw RunStopped(std::move(message)); }

}  // namespace clusmin
