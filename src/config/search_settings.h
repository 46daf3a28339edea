#pragma once

#include <string>

namespace clusmin {

inline constexpr int sourceFileLength = 20;

// darudiv.ini.
struct SearchSettings {
    int seed = 0;                  // 0 seeds from the clock
    int probeCount = 0;
    int catalogCapacity = 0;
    bool announceProbes = false;
    int startMode = 0;             // 0 random, 1 restart then random, 2 perturbed reference
    std::string sourceFile;        // 20 characters, blank-padded
    double perturbationAmplitude = 0.0;   // bohr, full width
};

}  // namespace clusmin
