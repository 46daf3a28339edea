/*
 * Tests minimizeLbfgs on small analytic surfaces whose minima are known. A surface is usually
 * wrapped in a Recorder, which logs the point and energy of each call, and the test then compares
 * the returned x, e and outcome with that log. The cases cover convergence, the give-up check, the
 * iteration cap, an interrupt, values that are not finite, and line searches that fail. The
 * recurring rule is that a run ending early hands back the lowest point it evaluated, with the
 * energy that belongs to it.
 */
#include "minimize/lbfgs.h"

#include <lbfgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace clusmin {
namespace {

// Keeps every point the minimizer asked about, in call order.
struct Recorder {
    EnergyGradientFunction surface;
    std::vector<std::vector<double>> points;
    std::vector<double> energies;

    // The returned function holds a pointer to this Recorder, so the object must stay in place for
    // as long as the minimizer may call it.
    EnergyGradientFunction function() {
        return [this](std::span<const double> x, std::span<double> g) {
            // The span is valid just for the call, so the coordinates are copied.
            points.emplace_back(x.begin(), x.end());
            energies.push_back(surface(x, g));
            return energies.back();
        };
    }
    // The first of the lowest finite energies, where the minimizer must leave x when it fails.
    std::size_t lowest() const {
        // The strict comparison in the loop keeps the earliest of equal energies. At least one
        // call must have been recorded, since index 0 is returned for an empty log too.
        std::size_t best = 0;
        for (std::size_t k = 1; k < energies.size(); ++k)
            if (energies[k] < energies[best]) best = k;
        return best;
    }
};

// Largest absolute component, the measure that the force tolerance and outcome.maxForce refer to.
double maxComponent(const std::vector<double>& g) {
    double m = 0.0;
    for (double v : g) m = std::max(m, std::fabs(v));
    return m;
}

// Sum of k (x_k - c_k)^2 with c_k = k / 10.
double bowl(std::span<const double> x, std::span<double> g) {
    double e = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The index starts at 0 and k at 1. For x_1 = 1.0 this gives d = 0.9, an energy share of
        // 0.81 and a gradient of 1.8. The curvature 2k differs between components, so a step
        // straight down the gradient does not in general hit the minimum.
        const double k = double(i + 1), d = x[i] - 0.1 * k;
        e += k * d * d;
        g[i] = 2 * k * d;
    }
    return e;
}

double rosenbrock(std::span<const double> x, std::span<double> g) {
    // At the start (-1.2, 1) a is 2.2 and b is -0.44, which gives the energy 4.84 + 19.36 = 24.2
    // and the gradient (-215.6, -88). Both terms vanish at (1, 1).
    const double a = 1 - x[0], b = x[1] - x[0] * x[0];
    g[0] = -2 * a - 400 * x[0] * b;
    g[1] = 200 * b;
    return a * a + 100 * b * b;
}

struct Surface {
    const char* name;
    double (*f)(std::span<const double>, std::span<double>);
    std::vector<double> start, minimum;
    double distance;  // how far from the minimum the force tolerance allows
};

TEST(Lbfgs, ConvergesToTheKnownMinimumAndRepeatsBitForBit) {
    const Surface surfaces[] = {
        {"bowl", bowl, {1.0, -0.5, 0.25, 2.0}, {0.1, 0.2, 0.3, 0.4}, 1e-6},
        {"Rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-5},
    };
    const LbfgsSettings settings;
    for (const Surface& s : surfaces) {
        SCOPED_TRACE(s.name);
        Recorder recorder{s.f, {}, {}};
        std::vector<double> x = s.start;
        double e = 0.0;
        const LbfgsOutcome outcome = minimizeLbfgs(settings, x, e, recorder.function(), nullptr);

        EXPECT_TRUE(outcome.converged);
        EXPECT_FALSE(outcome.interrupted || outcome.nonFinite);
        EXPECT_GT(outcome.iterations, 0);
        EXPECT_EQ(std::size_t(outcome.evaluations), recorder.points.size());
        // The start is evaluated once, and the run ends on the first point that meets the criterion.
        EXPECT_NE(recorder.points[1], s.start);
        EXPECT_EQ(x, recorder.points.back());
        // The last point is left out on purpose: each earlier one must still miss the tolerance,
        // otherwise the minimizer went on after it could have stopped.
        for (std::size_t k = 0; k + 1 < recorder.points.size(); ++k) {
            std::vector<double> gk(x.size());
            s.f(recorder.points[k], gk);
            EXPECT_GE(maxComponent(gk), settings.forceTolerance) << "went on after call " << k + 1;
        }
        std::vector<double> g(x.size());
        // Exact equality is meant. The returned energy has to be the value computed at the
        // returned x, not one from a neighbouring trial point.
        EXPECT_EQ(s.f(x, g), e);
        EXPECT_LT(maxComponent(g), settings.forceTolerance);
        EXPECT_EQ(maxComponent(g), outcome.maxForce);
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], s.minimum[i], s.distance);

        std::vector<double> again = s.start;
        double eAgain = 0.0;
        // The second run calls the surface without a Recorder, and equal bits show that neither
        // recording nor leftover state affects the path.
        const LbfgsOutcome repeat = minimizeLbfgs(settings, again, eAgain, s.f, nullptr);
        EXPECT_EQ(again, x);
        EXPECT_EQ(eAgain, e);
        EXPECT_EQ(repeat.evaluations, outcome.evaluations);
    }
}

// Falls away along x without end, as a field pulls an ion off a cluster.
double runaway(std::span<const double> x, std::span<double> g) {
    g[0] = -1.0;
    g[1] = 2 * (x[1] - 0.2);
    return -x[0] + (x[1] - 0.2) * (x[1] - 0.2);
}

TEST(Lbfgs, GiveUpEndsARunawayUnconvergedAndChangesNoBitOtherwise) {
    Recorder recorder{runaway, {}, {}};
    std::vector<double> x{0.0, 0.0};
    double e = 0.0;
    std::vector<std::vector<double>> tested;
    // Returning true tells the minimizer to give up. The points it is shown are kept, so the test
    // can see when it was asked.
    const PointCheck far = [&](std::span<const double> p) {
        tested.emplace_back(p.begin(), p.end());
        return p[0] > 50.0;
    };
    const LbfgsOutcome outcome = minimizeLbfgs(LbfgsSettings{}, x, e, recorder.function(), nullptr, far);
    EXPECT_TRUE(outcome.gaveUp);
    EXPECT_FALSE(outcome.converged);
    ASSERT_FALSE(tested.empty());
    EXPECT_GT(tested.back()[0], 50.0);
    // The run must end on the first point beyond 50, so all the points tested before it lie at or
    // below that bound.
    for (std::size_t k = 0; k + 1 < tested.size(); ++k) EXPECT_LE(tested[k][0], 50.0);
    EXPECT_EQ(std::size_t(outcome.evaluations), recorder.points.size());

    // A check that never holds: the same points, bits and outcome as none.
    for (const Surface& s : {Surface{"Rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-5}}) {
        Recorder plain{s.f, {}, {}}, checked{s.f, {}, {}};
        std::vector<double> x1 = s.start, x2 = s.start;
        double e1 = 0.0, e2 = 0.0;
        int checks = 0;
        const LbfgsOutcome a = minimizeLbfgs(LbfgsSettings{}, x1, e1, plain.function(), nullptr);
        // The counter is positive after the increment, so the condition never holds; it is there
        // to count the calls. The comparison below wants one check per iteration, not one per
        // evaluation.
        const LbfgsOutcome b = minimizeLbfgs(LbfgsSettings{}, x2, e2, checked.function(), nullptr,
                                             [&](std::span<const double>) { return ++checks < 0; });
        EXPECT_TRUE(a.converged && b.converged);
        EXPECT_FALSE(b.gaveUp);
        EXPECT_EQ(plain.points, checked.points);
        EXPECT_EQ(x1, x2);
        EXPECT_EQ(e1, e2);
        EXPECT_EQ(checks, b.iterations);
    }
}

TEST(Lbfgs, IterationCapEndsUnconvergedAtTheLowestPoint) {
    for (int cap : {0, 1, 5}) {
        SCOPED_TRACE(cap);
        LbfgsSettings settings;
        settings.maxIterations = cap;
        Recorder recorder{rosenbrock, {}, {}};
        std::vector<double> x{-1.2, 1.0};
        double e = 0.0;
        const LbfgsOutcome outcome = minimizeLbfgs(settings, x, e, recorder.function(), nullptr);

        EXPECT_FALSE(outcome.converged);
        EXPECT_EQ(outcome.iterations, cap);
        // In libLBFGS an iteration limit of 0 means no limit, so the cap 0 is a case of its own:
        // it must end with no iteration done and status 0 instead of the library's error code.
        EXPECT_EQ(outcome.status, cap == 0 ? 0 : LBFGSERR_MAXIMUMITERATION);
        const std::size_t k = recorder.lowest();
        // The last trial of a line search can lie higher than an earlier point, so x is compared
        // with the lowest one recorded, not with the last.
        EXPECT_EQ(x, recorder.points[k]);
        EXPECT_EQ(e, recorder.energies[k]);
        EXPECT_GE(outcome.maxForce, settings.forceTolerance);
    }
}

TEST(Lbfgs, InterruptStopsBeforeTheNextEvaluation) {
    for (int k : {0, 1, 2, 7}) {  // the flag goes up during call k; 0: before the start
        SCOPED_TRACE(k);
        std::atomic<bool> interrupt = k == 0;
        int calls = 0;
        Recorder recorder{[&](std::span<const double> x, std::span<double> g) {
                              // The flag rises while call k is still running. That call finishes
                              // and is recorded, and call k + 1 must not happen.
                              if (++calls == k) interrupt = true;
                              return rosenbrock(x, g);
                          },
                          {},
                          {}};
        std::vector<double> x{-1.2, 1.0};
        // An arbitrary value that shows whether e was written. With k = 0 nothing is evaluated, so
        // both x and e must come back as they were passed in.
        double e = 0.5;
        const LbfgsOutcome outcome = minimizeLbfgs(LbfgsSettings{}, x, e, recorder.function(), &interrupt);

        EXPECT_TRUE(outcome.interrupted);
        EXPECT_FALSE(outcome.converged);
        EXPECT_EQ(outcome.evaluations, k);
        EXPECT_EQ(calls, k);
        if (k == 0) {
            EXPECT_EQ(x, (std::vector<double>{-1.2, 1.0}));
            EXPECT_EQ(e, 0.5);
        } else {
            EXPECT_EQ(x, recorder.points[recorder.lowest()]);
            EXPECT_EQ(e, recorder.energies[recorder.lowest()]);
        }
    }
}

TEST(Lbfgs, NonFiniteValueEndsUnconvergedAtTheLowestFinitePoint) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int from;           // first call that goes wrong
        double energy, g1;  // what that call reports instead of the energy and the second component
    };
    // A fault in call 1 leaves no finite point to return to, while the later ones leave three or
    // eight. The last two rows spoil the gradient alone, so checking just the energy would miss
    // them.
    const Case cases[] = {{1, nan, 0.0}, {4, nan, 0.0}, {4, inf, 0.0}, {9, 0.0, nan}, {9, 0.0, -inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from call " << c.from << ", energy " << c.energy << ", g1 " << c.g1);
        int calls = 0;
        std::vector<double> finiteEnergies;
        std::vector<std::vector<double>> finitePoints;
        const EnergyGradientFunction f = [&](std::span<const double> x, std::span<double> g) {
            double e = rosenbrock(x, g);
            if (++calls < c.from) {
                finitePoints.emplace_back(x.begin(), x.end());
                finiteEnergies.push_back(e);
                return e;
            }
            // g1 selects the kind of fault. If it is finite, the gradient is left alone and
            // c.energy is returned; otherwise it replaces g[1] and the true energy is returned, so
            // the 0.0 in those rows is not used.
            if (!std::isfinite(c.g1)) g[1] = c.g1;
            return std::isfinite(c.g1) ? c.energy : e;
        };
        std::vector<double> x{-1.2, 1.0};
        double e = 0.5;
        const LbfgsOutcome outcome = minimizeLbfgs(LbfgsSettings{}, x, e, f, nullptr);

        EXPECT_TRUE(outcome.nonFinite);
        EXPECT_FALSE(outcome.converged || outcome.interrupted);
        EXPECT_EQ(calls, c.from) << "called again after the bad value";
        EXPECT_EQ(outcome.evaluations, c.from);
        if (finiteEnergies.empty()) {
            EXPECT_EQ(x, (std::vector<double>{-1.2, 1.0}));
            EXPECT_EQ(e, 0.5);
        } else {
            // min_element returns the first of equal minima, the same choice that Recorder::lowest
            // makes.
            const auto k = std::size_t(std::min_element(finiteEnergies.begin(), finiteEnergies.end()) -
                                       finiteEnergies.begin());
            EXPECT_EQ(x, finitePoints[k]);
            EXPECT_EQ(e, finiteEnergies[k]);
        }
    }
}

// Within rho of c the energy is almost flat while the gradient keeps the slope of the bowl
// outside, as when the energy is computed less accurately than its gradient. No step from a
// point in that region gives the decrease the gradient promises, so the line search fails;
// its first trial, the quasi-Newton step, lands on c itself.
double flattenedBowl(std::span<const double> x, std::span<double> g) {
    constexpr double c[] = {0.5, -0.25, 1.0};
    constexpr double rho = 0.05, flatness = 1e-5;
    double r2 = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        r2 += (x[i] - c[i]) * (x[i] - c[i]);
        g[i] = 2 * (x[i] - c[i]);
    }
    // The two branches meet at r = rho, where both give 0.0025. At c the energy is 0.002499975, so
    // crossing the whole region gains just 2.5e-8.
    return r2 < rho * rho ? rho * rho - flatness * (rho * rho - r2) : r2;
}

TEST(Lbfgs, FailedLineSearchIsAcceptedWhenTheForceCriterionHolds) {
    Recorder recorder{flattenedBowl, {}, {}};
    // The start is 1.01 from c with gradient (2.02, 0, 0). The unit step leads to 0.51, where the
    // gradient is 0.02. The gradient fell by 2 over a step of 1, so the estimated curvature is 2
    // and the next step is 0.01, straight onto 0.5. The slope promises a gain of about 1e-4 there,
    // but the energy drops by about 1e-9.
    std::vector<double> x{1.51, -0.25, 1.0};  // the first, unit-length step ends inside the flat region
    double e = 0.0;
    const LbfgsOutcome outcome = minimizeLbfgs(LbfgsSettings{}, x, e, recorder.function(), nullptr);

    // Negative codes are libLBFGS errors. The iteration limit is one of them and is excluded,
    // which leaves the failed search as the reason for stopping.
    EXPECT_LT(outcome.status, 0);
    EXPECT_NE(outcome.status, LBFGSERR_MAXIMUMITERATION);
    EXPECT_TRUE(outcome.converged);
    EXPECT_LT(outcome.maxForce, LbfgsSettings{}.forceTolerance);
    EXPECT_EQ(x, recorder.points[recorder.lowest()]);
    EXPECT_NEAR(x[0], 0.5, 1e-12);
    EXPECT_NEAR(x[1], -0.25, 1e-12);
    EXPECT_NEAR(x[2], 1.0, 1e-12);
}

TEST(Lbfgs, FailedLineSearchShortOfTheForceCriterionIsNotConverged) {
    // The energy in steps of 1e-12 hartree stalls the line search where max |g| is still about 3e-7.
    Recorder recorder{[](std::span<const double> x, std::span<double> g) {
                          // The energy is rounded while g stays the exact gradient of the bowl. A
                          // gradient of 3e-7 in the first component means d = 1.5e-7 and an energy
                          // of 2.25e-14, which rounds to 0, so moving closer shows no decrease.
                          return 1e-12 * std::round(bowl(x, g) / 1e-12);
                      },
                      {},
                      {}};
    LbfgsSettings settings;
    // The tolerance is set below the level at which the search stalls, so the failure cannot pass
    // as convergence.
    settings.forceTolerance = 1e-8;
    std::vector<double> x{1.0, -0.5, 0.25, 2.0};
    double e = 0.0;
    const LbfgsOutcome outcome = minimizeLbfgs(settings, x, e, recorder.function(), nullptr);

    EXPECT_LT(outcome.status, 0);
    EXPECT_NE(outcome.status, LBFGSERR_MAXIMUMITERATION);
    EXPECT_FALSE(outcome.converged || outcome.interrupted || outcome.nonFinite);
    EXPECT_GE(outcome.maxForce, settings.forceTolerance);
    EXPECT_EQ(x, recorder.points[recorder.lowest()]);
    EXPECT_EQ(e, recorder.energies[recorder.lowest()]);
}

}  // namespace
}  // namespace clusmin
