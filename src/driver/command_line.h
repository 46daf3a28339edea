#pragma once

#include <ostream>
#include <string>

#include "elements/element_profile.h"

namespace clusmin {

// What the command line asks for. With `exitStatus` set the program ends at once with that
// status (after --help or --version, or 2 for a bad command line, the message and the usage
// already written); otherwise it searches on threadCount worker threads.
struct CommandLine {
    int threadCount = 1;   // all hardware threads unless --threads says otherwise
    int exitStatus = -1;   // -1: run the search
};

CommandLine parseCommandLine(const ElementProfile& profile, int argc, char** argv);

void printUsage(std::ostream& out, const ElementProfile& profile);

}  // namespace clusmin
