#pragma once

#include <array>

namespace clusmin {

// A term of three atoms differentiated twice with respect to their nine coordinates,
// coordinate 3 a + q being direction q (x, y, z) of the term's atom a (0..2, in the order
// the term names them).
struct TripleDerivatives {
    std::array<double, 9> gradient{};    // hartree/bohr
    std::array<double, 81> hessian{};    // hartree/bohr^2, (r, c) at 9 r + c, symmetric
};

}  // namespace clusmin
