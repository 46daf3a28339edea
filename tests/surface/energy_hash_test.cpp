// Pins the bits of a fixed set of energies. A build that fuses multiply-adds (no
// -ffp-contract=off) or reassociates floating point changes them and fails here.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/model_settings.h"
#include "surface/workspace.h"
#include "elements/element_profile.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// Folds 24 energies into one number: six geometries of seven atoms, each at states 1, 14, 27 and
// 40 of the 42. The hash depends on the order of the loops, so reordering them changes every
// expected value.
std::uint64_t energyHash(const ElementProfile& profile, bool allTerms, bool spinOrbit) {
    ModelSwitches m;
    m.spinOrbitSwitch = spinOrbit;
    m.inducedDipoleSwitch = m.threeBodySwitch = m.externalFieldSwitch = allTerms;
    m.dampingSwitch = true;
    m.threeBodyOrder = profile.maxThreeBodyOrder;
    m.fieldCode = 1;
    m.fieldStrength = 2.0e9;
    ModelSettings s = makeModelSettings(profile, 7, m);
    Workspace ws = makeWorkspace(s);
    std::uint64_t hash = 1469598103934665603ull;   // FNV-1a over the bit patterns
    for (int g = 0; g < 6; ++g) {
        std::vector<double> v(21);
        for (int k = 0; k < 21; ++k) v[std::size_t(k)] = 4.3 * std::sin(0.7 * k + 1.3 * g) + 0.1 * k;
        for (int state = 1; state <= 42; state += 13) {
            // One workspace serves all the states; only the index in the settings changes between
            // calls.
            s.stateIndex = state;
            // Hashing the bit pattern lets a change in the last bit show, which a tolerance would
            // hide.
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(stateEnergy(s, ws, v));
            for (int byte = 0; byte < 8; ++byte) {
                // Shifting takes the lowest byte first whatever the machine's byte order. The
                // product wraps modulo 2^64, as unsigned arithmetic defines.
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    }
    return hash;
}

TEST(EnergyBits, AreThoseOfPlainIeeeDoubleArithmetic) {
    struct Case {
        const ElementProfile& profile;
        bool allTerms, spinOrbit;
        std::uint64_t expected;
    };
    // An intended change to the model's energies needs new values here.
    const Case cases[] = {
        {xenonProfile(), false, false, 0xb8bd73b4b4c775c4ull},
        {xenonProfile(), false, true, 0xfea1c50f01b38350ull},
        {xenonProfile(), true, true, 0xbe0696875e06462cull},
        {kryptonProfile(), true, false, 0x9b659b05edcbe397ull},
        {argonProfile(), true, true, 0x1184ee107c3b9de5ull},
    };
    for (const Case& c : cases) {
        const std::uint64_t hash = energyHash(c.profile, c.allTerms, c.spinOrbit);
        char hex[32];
        // Printed in the table's own notation, so the value from a failure can be compared with
        // its row directly.
        std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, c.expected) << c.profile.symbol << " all terms " << c.allTerms << " spin-orbit "
                                    << c.spinOrbit << ": " << hex;
    }
}

}  // namespace
}  // namespace clusmin
