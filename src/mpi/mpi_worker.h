#pragma once

#include "elements/element_profile.h"

namespace clusmin {

// A rank other than 0: waits for the settings of the run, then runs the probes rank 0 hands
// it on its own worker threads until rank 0 says the run is over. Returns the exit status.
// Its probes read end of input at an operator pause: only rank 0 has standard input.
int runWorkerRank(const ElementProfile& profile);

}  // namespace clusmin
