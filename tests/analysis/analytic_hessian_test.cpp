/*
 * Checks the sum-over-states Hessian against central differences of the analytic gradient, which
 * serve as the reference. Helpers build a model from a table row, lay out an irregular cluster,
 * difference the gradient and compare the two matrices. The tests go from whole matrices, for many
 * model variants and for higher states, to the stationary test built on them, and end with
 * degenerate levels, where the analytic route has to give way to differences.
 */
#include "surface/analytic_hessian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "analysis/fast_analysis.h"
#include "elements/element_profile.h"
#include "minimize/lbfgs.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

struct HessianCase {
    const char* name;
    const ElementProfile& (*profile)();
    bool spinOrbit, inducedDipole, damping, threeBody;
    int threeBodyOrder;
    double field;   // V/m along x; 0 off
};

// Each row turns on a different mix of terms, so a failure under its trace name points to the
// contribution at fault. The three-body order is passed on in every row, also where that term is
// off.
const HessianCase hessianCases[] = {
    {"Xe DIM", xenonProfile, false, false, false, false, 1, 0.0},
    {"Xe SO", xenonProfile, true, false, false, false, 1, 0.0},
    {"Kr SO polarized", kryptonProfile, true, true, false, false, 1, 0.0},
    {"Xe SO polarized damped", xenonProfile, true, true, true, false, 1, 0.0},
    {"Ar DIM polarized damped, three-body 1", argonProfile, false, true, true, true, 1, 0.0},
    {"Kr DIM three-body 3", kryptonProfile, false, false, false, true, 3, 0.0},
    {"Xe SO polarized, three-body 5", xenonProfile, true, true, false, true, 5, 0.0},
    {"Xe SO in a field", xenonProfile, true, false, false, false, 1, 2.0e9},
};

ModelSettings modelOf(const HessianCase& c, int atoms) {
    ModelSwitches m;
    m.spinOrbitSwitch = c.spinOrbit;
    m.inducedDipoleSwitch = c.inducedDipole;
    m.dampingSwitch = c.damping;
    m.threeBodySwitch = c.threeBody;
    m.threeBodyOrder = c.threeBodyOrder;
    // With zero field the field switch, code and strength keep their defaults.
    if (c.field != 0.0) {
        m.externalFieldSwitch = true;
        m.fieldCode = 1;
        m.fieldStrength = c.field;
    }
    return makeModelSettings(c.profile(), atoms, m);
}

// An irregular compact cluster near the equilibrium spacing of the gas (bohr).
std::vector<double> irregularGeometry(int atoms, double spacing) {
    std::vector<double> v(std::size_t(3 * atoms));
    for (int i = 0; i < atoms; ++i)
        for (int c = 0; c < 3; ++c) {
            // Atoms fill a 2 x 2 layer before the next one starts: atom 6 sits in cell (0, 1, 1).
            // The sine shift of at most 0.45 bohr per coordinate breaks the symmetry of the grid,
            // which could otherwise make levels degenerate.
            const int cell = c == 0 ? i % 2 : c == 1 ? (i / 2) % 2 : i / 4;
            v[std::size_t(c * atoms + i)] = spacing * cell + 0.45 * std::sin(1.3 * (c * atoms + i) + 0.7);
        }
    return v;
}

// Central differences of the analytic gradient, the oracle: good to about 1e-10 at this step.
RealMatrix differenceHessian(const ModelSettings& model, Workspace& ws, const std::vector<double>& v) {
    const int dim = coordinateCount(model);
    constexpr double h = 1.0e-4;
    RealMatrix H = makeRealMatrix(dim);
    std::vector<double> x(v), up(static_cast<std::size_t>(dim)), down(static_cast<std::size_t>(dim));
    // One column per coordinate, at two gradients each: 42 gradients for 7 atoms. A crossing at
    // either point fails the test, since the gradient of a single level is not well defined there.
    for (int i = 0; i < dim; ++i) {
        x[std::size_t(i)] = v[std::size_t(i)] + h;
        EXPECT_FALSE(fastEnergyGradient(model, ws, x, up).crossing);
        x[std::size_t(i)] = v[std::size_t(i)] - h;
        EXPECT_FALSE(fastEnergyGradient(model, ws, x, down).crossing);
        // Restored from v rather than by adding h back, so no rounding error builds up from column
        // to column.
        x[std::size_t(i)] = v[std::size_t(i)];
        for (int r = 0; r < dim; ++r) H(r + 1, i + 1) = (up[std::size_t(r)] - down[std::size_t(r)]) / (2.0 * h);
    }
    return H;
}

// The differences are symmetrized before the comparison, because their columns come from separate
// gradients and agree across the diagonal only to within the error of the differencing. The
// analytic matrix is taken as it is, so an asymmetry in it would count as an error.
void expectSameHessian(const RealMatrix& analytic, const RealMatrix& differences) {
    double scale = 0.0;
    for (double x : differences.a) scale = std::max(scale, std::fabs(x));
    // Guards against a vacuous pass: with a vanishing reference the relative bound below would
    // mean nothing.
    ASSERT_GT(scale, 1e-4);
    double worst = 0.0;
    for (int c = 1; c <= analytic.ld; ++c)
        for (int r = 1; r <= analytic.ld; ++r)
            worst = std::max(worst, std::fabs(analytic(r, c) - 0.5 * (differences(r, c) + differences(c, r))));
    // The bound is relative to the largest element: with a scale of 0.01 no element may be off by
    // more than 1e-8.
    EXPECT_LT(worst, 1e-6 * scale) << "largest element " << scale;
}

TEST(AnalyticHessian, AgreesWithDifferencesOfTheGradientAwayFromAndAtAMinimum) {
    constexpr int atoms = 7;
    for (const HessianCase& c : hessianCases) {
        SCOPED_TRACE(c.name);
        const ModelSettings model = modelOf(c, atoms);
        Workspace ws = makeWorkspace(model);
        // Argon gets a tighter grid than krypton and xenon.
        std::vector<double> v = irregularGeometry(atoms, c.profile().symbol == "Ar" ? 6.4 : 7.2);
        RealMatrix H = makeRealMatrix(coordinateCount(model));
        {
            SCOPED_TRACE("away from a minimum");
            const AnalyticHessianOutcome outcome = analyticHessian(model, ws, v, H);
            ASSERT_TRUE(outcome.ok);
            expectSameHessian(H, differenceHessian(model, ws, v));
        }
        double e = 0.0;
        const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> g) {
            return fastEnergyGradient(model, ws, x, g).energy;
        };
        // Moves v to the minimum in place, so the second comparison runs there. H is reused and
        // must be overwritten completely by the next call.
        ASSERT_TRUE(minimizeLbfgs(LbfgsSettings{.forceTolerance = 1e-8}, v, e, fg, nullptr).converged);
        SCOPED_TRACE("at a minimum");
        ASSERT_TRUE(analyticHessian(model, ws, v, H).ok);
        expectSameHessian(H, differenceHessian(model, ws, v));
    }
}

// The second Kramers pair of Xe4+ SO, either of its states: the sum keeps out the partner
// and couples the levels both below and above.
TEST(AnalyticHessian, HigherStatesTakeTheLevelsBelowAndAbove) {
    for (const int state : {3, 4}) {
        SCOPED_TRACE(state);
        ModelSwitches m;
        m.spinOrbitSwitch = true;
        ModelSettings model = makeModelSettings(xenonProfile(), 4, m);
        // Set before the workspace is made, since the number of levels it has room for follows
        // from the selected state.
        model.stateIndex = state;
        Workspace ws = makeWorkspace(model);
        const std::vector<double> v = irregularGeometry(4, 7.0);
        RealMatrix H = makeRealMatrix(coordinateCount(model));
        ASSERT_TRUE(analyticHessian(model, ws, v, H).ok);
        expectSameHessian(H, differenceHessian(model, ws, v));
    }
}

// Minimum or saddle, and the vibrational eigenvalues, as central differences find them; the
// bits the same whatever the workspace did before.
TEST(AnalyticHessian, StationaryTestDecidesAsDifferencesDo) {
    ModelSwitches m;
    m.spinOrbitSwitch = true;
    m.inducedDipoleSwitch = true;
    const ModelSettings model = makeModelSettings(xenonProfile(), 6, m);
    Workspace ws = makeWorkspace(model);
    const int n = model.atomCount, dim = coordinateCount(model);
    for (const bool planar : {false, true}) {
        SCOPED_TRACE(planar ? "planar saddle" : "minimum");
        std::vector<double> v = irregularGeometry(n, 7.2);
        // A planar cluster minimized in its plane stays stationary across it: a saddle.
        if (planar)
            for (int i = 0; i < n; ++i) v[std::size_t(2 * n + i)] = 0.0;
        // With all x first, then y, then z, the leading 2n entries are the in-plane coordinates.
        // For six atoms the planar run minimizes 12 of 18 and never moves z.
        const int free = planar ? 2 * n : dim;
        std::vector<double> x(v.begin(), v.begin() + free), g(static_cast<std::size_t>(dim));
        double e = 0.0;
        const EnergyGradientFunction fg = [&](std::span<const double> y, std::span<double> gy) {
            // Only the leading entries of v are replaced, so z stays zero in the planar case,
            // while the gradient is still computed in full and cut to the free part.
            std::copy(y.begin(), y.end(), v.begin());
            const double energy = fastEnergyGradient(model, ws, v, g).energy;
            std::copy(g.begin(), g.begin() + free, gy.begin());
            return energy;
        };
        ASSERT_TRUE(minimizeLbfgs(LbfgsSettings{.forceTolerance = 1e-9}, x, e, fg, nullptr).converged);
        // v holds whichever trial point was evaluated last, so the converged point is copied back
        // before the tests.
        std::copy(x.begin(), x.end(), v.begin());

        std::atomic<int> crossings{0};
        MINIMUM_TYPE central, analytic, again;
        const bool byDifferences = stationaryTestFast(model, ws, 1e-4, v, central, {}, crossings);
        const bool byStates = stationaryTestFast(model, ws, 1e-4, v, analytic, {}, crossings, StationaryHessian::analytic);
        // The planar point must be rejected: it is stationary, but not a minimum against motion
        // out of the plane.
        EXPECT_EQ(byDifferences, !planar);
        EXPECT_EQ(byStates, byDifferences);
        for (int k = 0; k < dim; ++k)
            EXPECT_NEAR(analytic.HESS[std::size_t(k)], central.HESS[std::size_t(k)],
                        1e-9 + 1e-6 * std::fabs(central.HESS[std::size_t(k)]))
                << k;
        // The workspace above has been through a minimization and two tests; a new one must give
        // equal eigenvalues, which shows that no earlier state leaks into the result.
        Workspace fresh = makeWorkspace(model);
        EXPECT_EQ(stationaryTestFast(model, fresh, 1e-4, v, again, {}, crossings, StationaryHessian::analytic), byStates);
        EXPECT_TRUE(std::equal(again.HESS.begin(), again.HESS.begin() + dim, analytic.HESS.begin()));
        EXPECT_EQ(crossings.load(), 0);
    }
}

// The pi levels of a linear Xe3+ are degenerate pairs: there the analytic test hands the end
// point to central differences, to the bit.
TEST(AnalyticHessian, ALevelInADegeneratePairTakesCentralDifferences) {
    // Three atoms on the z axis with unequal spacings of 6.0 and 6.1 bohr.
    const std::vector<double> v{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -6.0, 0.0, 6.1};
    int crossingStates = 0;
    for (int block = 1; block <= 9; ++block) {
        SCOPED_TRACE(block);
        ModelSettings model = makeModelSettings(xenonProfile(), 3, ModelSwitches{});
        // Takes the odd member of each pair, states 1, 3, up to 17, so each of the 9 pairs is
        // visited once.
        model.stateIndex = 2 * block - 1;
        Workspace ws = makeWorkspace(model);
        RealMatrix H = makeRealMatrix(9);
        const AnalyticHessianOutcome outcome = analyticHessian(model, ws, v, H);
        // A level clear of its neighbours must succeed analytically; only the others go on to the
        // comparison with differences.
        if (!outcome.crossing) {
            EXPECT_TRUE(outcome.ok);
            continue;
        }
        ++crossingStates;
        EXPECT_FALSE(outcome.ok);
        EXPECT_LT(outcome.gap, analyticHessianGap);
        std::atomic<int> crossings{0};
        MINIMUM_TYPE central, analytic;
        const bool byDifferences = stationaryTestFast(model, ws, 1e-4, v, central, {}, crossings);
        EXPECT_EQ(stationaryTestFast(model, ws, 1e-4, v, analytic, {}, crossings, StationaryHessian::analytic),
                  byDifferences);
        // Exact equality, not closeness: the fallback has to run the same calculation as the
        // central test.
        EXPECT_TRUE(std::equal(central.HESS.begin(), central.HESS.begin() + 9, analytic.HESS.begin()));
    }
    // A degenerate pair flags both its members, so at least two are expected; without this the
    // loop could pass with no crossing met.
    EXPECT_GE(crossingStates, 2);
}

}  // namespace
}  // namespace clusmin
