/*
 * Checks the pair energy of neutral atoms, the relaxation that runs on it, and the choice of
 * surface a far start is first relaxed on. The gradient is held against energy differences first,
 * because the relaxation test then uses that same energy and gradient to judge its end point.
 * Larger starts are drawn from fixed seeds, so a failure comes back with the same coordinates.
 */
#include "search/start_relax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "model/cluster_state.h"
#include "random/random_generator.h"
#include "search/start_geometry.h"

namespace clusmin {
namespace {

// The box has to leave room for n atoms at least 3 bohr apart, or randomStartGeometry throws
// RunStopped.
std::vector<double> randomStart(int n, std::uint32_t seed, double box) {
    RandomGenerator rng;
    seedFromInteger(rng, seed);
    ClusterState cluster = makeClusterState(n);
    randomStartGeometry(cluster, rng, box);
    std::vector<double> packed(std::size_t(3 * n));
    packCoordinates(cluster, packed);
    return packed;
}

TEST(NeutralPairEnergy, GradientMatchesDifferences) {
    const ModelSettings model = makeModelSettings(xenonProfile(), 7, ModelSwitches{});
    const std::vector<double> x = randomStart(7, 11, 12.0);
    // The displaced evaluations below write their gradients into scratch, so g keeps the one under
    // test.
    std::vector<double> g(x.size()), scratch(x.size());
    neutralPairEnergy(model, x, g);
    // A central difference errs in proportion to h squared, while rounding in the energies is
    // magnified by 1/h; a much larger or smaller step would spoil the 1e-9 comparison.
    const double h = 1.0e-5;
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::vector<double> up = x, down = x;
        up[i] += h;
        down[i] -= h;
        const double difference = (neutralPairEnergy(model, up, scratch) - neutralPairEnergy(model, down, scratch)) / (2 * h);
        EXPECT_NEAR(g[i], difference, 1.0e-9) << "coordinate " << i;
    }
}

TEST(NeutralPairEnergy, RelaxationGoesDownToTheNeutralBond) {
    // A neutral dimer relaxes to the minimum of the neutral curve; a random start goes down
    // and ends at the tolerance, and a relaxed geometry stays where it is.
    for (const ElementProfile* profile : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        SCOPED_TRACE(profile->symbol);
        const ModelSettings two = makeModelSettings(*profile, 2, ModelSwitches{});
        // Packed order puts both x first, so the atoms sit 7 bohr apart on the x axis. The pair
        // force has no y or z part there, which is why the x difference alone gives the bond
        // length.
        std::vector<double> dimer{0.0, 7.0, 0.0, 0.0, 0.0, 0.0};
        relaxOnNeutralPairs(two, dimer);
        const double R = std::fabs(dimer[1] - dimer[0]);
        const double e = curveValueAndSlope(two.curves.neutral, R).value;
        EXPECT_LT(e, curveValueAndSlope(two.curves.neutral, R * 1.01).value);
        EXPECT_LT(e, curveValueAndSlope(two.curves.neutral, R * 0.99).value);
    }
    const ModelSettings model = makeModelSettings(xenonProfile(), 26, ModelSwitches{});
    std::vector<double> x = randomStart(26, 5, 17.8), g(x.size());
    const double before = neutralPairEnergy(model, x, g);
    relaxOnNeutralPairs(model, x);
    // This call also refills g at the relaxed point, which the loop below reads.
    EXPECT_LT(neutralPairEnergy(model, x, g), before);
    double largest = 0.0;
    for (double gi : g) largest = std::max(largest, std::fabs(gi));
    EXPECT_LT(largest, neutralRelaxTolerance);
    const std::vector<double> relaxed = x;
    relaxOnNeutralPairs(model, x);
    // Exact equality holds only if a start already within the tolerance is returned without a
    // single step.
    EXPECT_EQ(x, relaxed);
}

// What each preRelax value marks a far start for its worker to relax on first; the start itself
// is left for the worker.
TEST(RelaxFarStart, EachSettingPicksItsSurface) {
    struct Case {
        PreRelax setting;
        bool spinOrbit;
        FirstRelax relaxFirst;
    };
    // The spin-orbit flag decides two settings: without it, spinFree asks for no first relaxation,
    // while automatic turns from the spin-free surface to the neutral pairs.
    const Case cases[] = {
        {PreRelax::none, true, FirstRelax::none},          {PreRelax::neutral, true, FirstRelax::neutralPairs},
        {PreRelax::spinFree, true, FirstRelax::spinFree},  {PreRelax::spinFree, false, FirstRelax::none},
        {PreRelax::automatic, true, FirstRelax::spinFree}, {PreRelax::automatic, false, FirstRelax::neutralPairs},
    };
    const std::vector<double> start = randomStart(13, 3, 14.0);
    for (const Case& c : cases) {
        // The last digit of the trace is the spin-orbit flag and the digits before it the
        // setting's value.
        SCOPED_TRACE(int(c.setting) * 10 + int(c.spinOrbit));
        RunSettings s;
        ModelSwitches switches;
        switches.spinOrbitSwitch = c.spinOrbit;
        s.model = makeModelSettings(xenonProfile(), 13, switches);
        s.hopping.preRelax = c.setting;
        ProbeJob job;
        job.start = start;
        relaxFarStart(s, job);
        EXPECT_EQ(job.start, start);
        EXPECT_EQ(job.relaxFirst, c.relaxFirst);
    }
}

}  // namespace
}  // namespace clusmin
