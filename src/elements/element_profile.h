#pragma once

#include <array>
#include <string_view>

#include "elements/diatomic_curve.h"

namespace clusmin {

// The five dimer curves of one gas, set up by elementInit.
struct ElementTables {
    DiatomicCurve sigmaG;    // 2Sigma_g+ of the dimer ion
    DiatomicCurve sigmaU;    // 2Sigma_u+
    DiatomicCurve piG;       // 2Pi_g
    DiatomicCurve piU;       // 2Pi_u
    DiatomicCurve neutral;   // ground state of the neutral dimer, V0
};

// Everything that depends on the gas. One profile is compiled into each program.
struct ElementProfile {
    std::string_view symbol;           // "Xe", "Kr" or "Ar"
    double spinOrbitLambda = 0.0;      // hartree, one third of the ion's fine-structure splitting
    double alphaSquared = 0.0;         // squared polarizability, bohr^6
    bool dampingSupported = false;     // false: the damping switch is ignored
    double dampingLength = 0.0;        // rho, bohr
    std::array<double, 5> threeBodyZ{};    // Z_DDD, Z_DDQ, Z_DQQ, Z_DDO, Z_QQQ (atomic units)
    int maxThreeBodyOrder = 3;         // highest three-body order selector the gas supports
    // Builds the five curve records (tables, continuations, spline second derivatives)
    // in the order 2Sigma_u+, 2Sigma_g+, 2Pi_u, 2Pi_g, neutral.
    ElementTables (*makeTables)() = nullptr;
};

const ElementProfile& xenonProfile();
const ElementProfile& kryptonProfile();
const ElementProfile& argonProfile();

}  // namespace clusmin
