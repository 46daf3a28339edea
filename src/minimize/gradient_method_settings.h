#pragma once

namespace clusmin {

// gradmtd.ini; the defaults are single-precision values widened to double.
struct GradientMethodSettings {
    int method = 1;                                  // 0 steepest descent, 1 conjugate gradient
    bool printProgress = false;
    double initialStep = 0.12800000607967377;        // bohr, 0.128f widened
    double minimumStep = 0.0005000000237487257;      // bohr, 5.0e-4f widened
    double differenceStep = 4.999999873689376e-05;   // bohr, 5.0e-5f widened
};

}  // namespace clusmin
