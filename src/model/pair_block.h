#pragma once

#include "model/pair_geometry.h"

namespace clusmin {

// The six distinct elements of a 3 x 3 pair block with energy sigma along the pair axis and pi
// across it, in the arithmetic of the block tables (polar angles, not direction cosines).
struct PairBlock {
    double xx, yy, zz, xy, xz, yz;
};

inline PairBlock pairBlock(double sigma, double pi, const PairDirection& dir) {
    const double sinT = dir.sinTheta, cosT = dir.cosTheta, sinP = dir.sinPhi, cosP = dir.cosPhi;
    const double cos2T = cosT * cosT, sin2T = sinT * sinT;
    const double cos2P = cosP * cosP, sin2P = sinP * sinP;
    return {pi * (cos2P * cos2T + sin2P) + sigma * cos2P * sin2T,
            pi * (cos2P + sin2P * cos2T) + sigma * sin2P * sin2T,
            pi * sin2T + sigma * cos2T,
            (sigma - pi) * cosP * sinP * sin2T,
            (sigma - pi) * cosP * sinT * cosT,
            (sigma - pi) * sinP * sinT * cosT};
}

}  // namespace clusmin
