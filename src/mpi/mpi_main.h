#pragma once

#include "elements/element_profile.h"

namespace clusmin {

// The program under mpirun: rank 0 runs the search as runMain does, with the probes spread
// over every rank; the other ranks serve probes. Returns the exit status of this rank.
int runMpiMain(const ElementProfile& profile, int argc, char** argv);

}  // namespace clusmin
