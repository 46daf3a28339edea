#pragma once

#include "elements/element_profile.h"

namespace clusmin {

// The program: parses the command line, runs the search in the working directory and
// returns the exit status.
int runMain(const ElementProfile& profile, int argc, char** argv);

}  // namespace clusmin
