#include "minimize/methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "io/free_form_writer.h"
#include "minimize/recording_energy.h"

namespace clusmin {
namespace {

const GradientMethodSettings defaults;
const double delta = defaults.minimumStep;
const double h = defaults.differenceStep;

// |x| + 2|y|: the forward differences at the origin are exactly (1, 2), and every step
// along -g goes uphill.
double kink(std::span<const double> v) { return std::fabs(v[0]) + 2 * std::fabs(v[1]); }

// x for x > 0 and flat for a while below 0: the gradient at 0 is exactly 1, but short
// steps against it leave the energy unchanged.
double ledge(std::span<const double> v) { return v[0] > 0 ? v[0] : 0.0; }

TEST(ForwardGradient, DisplacesEachComponentInOrderAndRestoresItExactly) {
    // (1.0e-6 + h) - h != 1.0e-6 in floating point; the restored vector must still be bit-identical.
    RecordingEnergy energy([](std::span<const double> v) { return 2 * v[0] - 3 * v[1] + 0.5 * v[2]; });
    const EnergyFunction f = energy.function();
    const DisplacedEnergies none;
    Minimizer m = makeMinimizer(defaults, f, none, {}, 3);
    const std::vector<double> start{1.0e-6, 1.0e5 / 3, -3.7};
    std::vector<double> v = start;
    double e = 0;

    ASSERT_TRUE(forwardGradient(m, v, e));

    EXPECT_EQ(v, start);
    ASSERT_EQ(energy.calls(), 4u);
    EXPECT_EQ(energy.points[0], start);
    EXPECT_EQ(e, energy.energies[0]);
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<double> displaced = start;
        displaced[i] = start[i] + h;
        EXPECT_EQ(energy.points[i + 1], displaced) << "call " << i + 1;
    }
    const double slope[] = {2.0, -3.0, 0.5};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(m.g[i], slope[i], 1e-5);
    EXPECT_NEAR(m.gradientNorm, std::sqrt(13.25), 1e-5);
}

TEST(ForwardGradient, ConstantEnergyGivesZeroGradient) {
    RecordingEnergy energy([](std::span<const double>) { return -0.75; });
    const EnergyFunction f = energy.function();
    const DisplacedEnergies none;
    Minimizer m = makeMinimizer(defaults, f, none, {}, 4);
    std::vector<double> v{1.0, -2.0, 0.5, 3.0};
    double e = 0;
    ASSERT_TRUE(forwardGradient(m, v, e));
    EXPECT_EQ(m.g, std::vector<double>(4, 0.0));
    EXPECT_EQ(m.gradientNorm, 0.0);
    EXPECT_EQ(e, -0.75);
    EXPECT_EQ(energy.calls(), 5u);
}

TEST(ConjugateGradient, ProbeThatRisesEndsAtTheStart) {
    RecordingEnergy energy(kink);
    std::vector<double> v{0.0, 0.0};
    double e = 1;
    ASSERT_TRUE(minimizeEnergy(methodSettings(1), v, e, energy.function(), {}));
    EXPECT_EQ(v, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(energy.calls(), 4u);   // gradient (n + 1) and the probe
}

TEST(ConjugateGradient, EqualProbeEnergyDoesNotStop) {
    // The probe and both line samples land on the ledge (all equal to E0), so the curvature
    // is exactly zero and the step is initialStep, which reaches the well around -0.2.
    RecordingEnergy energy([](std::span<const double> v) {
        const double x = v[0];
        if (x > -3 * delta) return ledge(v);
        return (x + 0.2) * (x + 0.2) - 0.04;
    });
    std::vector<double> v{0.0};
    double e = 1;
    ASSERT_TRUE(minimizeEnergy(methodSettings(1), v, e, energy.function(), {}));
    EXPECT_NEAR(v[0], -0.2, 4 * delta);
    EXPECT_LT(e, -0.0399);
    EXPECT_EQ(energy.points[6][0], -defaults.initialStep);   // the step after the three samples
}

TEST(SteepestDescent, HalvesOnlyWhileTheStepIsAtLeastTwiceMinimumStep) {
    // Every trial is uphill or level, so the count of trials shows the halvings, and the
    // halved steps (powers of two of the first) bring v back to the start exactly.
    struct Case { const char* name; double s0; int n; double (*surface)(std::span<const double>); std::size_t calls; };
    const Case cases[] = {
        {"s0 below 2 delta, never halves", 1.5 * delta, 2, kink, 3 + 1},
        {"s0 = 2 delta, halves once", 2 * delta, 2, kink, 3 + 2},
        {"s0 = 4 delta, halves twice", 4 * delta, 2, kink, 3 + 3},
        {"level trials count as not lower", 4 * delta, 1, ledge, 2 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GradientMethodSettings s = methodSettings(0);
        s.initialStep = c.s0;
        RecordingEnergy energy(c.surface);
        std::vector<double> v(c.n, 0.0);
        double e = 1;
        ASSERT_TRUE(minimizeEnergy(s, v, e, energy.function(), {}));
        EXPECT_EQ(v, std::vector<double>(c.n, 0.0));
        EXPECT_EQ(e, 0.0);
        EXPECT_EQ(energy.calls(), c.calls);
    }
}

std::vector<double> parseReals(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double x; in >> x;) values.push_back(x);
    return values;
}

TEST(ConjugateGradient, ProgressLinesShowEnergyChangeAndGradientNorm) {
    GradientMethodSettings s = methodSettings(1);
    s.printProgress = true;
    RecordingEnergy energy([](std::span<const double> v) {
        return (v[0] - 0.3) * (v[0] - 0.3) + 2 * (v[1] + 0.1) * (v[1] + 0.1);
    });
    std::ostringstream console;
    std::vector<double> v{0.0, 0.0};
    double e = 0;
    ASSERT_TRUE(minimizeEnergy(s, v, e, energy.function(), {&console, nullptr}));

    std::istringstream text(console.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");

    // First line: the start energy, no change yet, the norm of the first gradient.
    const double E = energy.energies[0];
    const double g1 = (energy.energies[1] - E) / h;
    const double g2 = (energy.energies[2] - E) / h;
    EXPECT_EQ(lines[1], freeFormLine({E, 0.0, std::sqrt(g1 * g1 + g2 * g2)}));

    std::vector<double> previous = parseReals(lines[1]);
    for (std::size_t k = 2; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k]);
        const std::vector<double> values = parseReals(lines[k]);
        ASSERT_EQ(values.size(), 3u);
        EXPECT_NEAR(values[1], previous[0] - values[0], 1e-14);
        EXPECT_GT(values[1], 0.0);   // only accepted, lower steps start a new line
        previous = values;
    }
    // The method ends at the last line's point or at a trial that was not lower.
    EXPECT_GE(e + 1e-14, previous[0]);
}

TEST(SteepestDescent, WritesNoProgressLines) {
    GradientMethodSettings s = methodSettings(0);
    s.printProgress = true;
    RecordingEnergy energy([](std::span<const double> v) { return (v[0] - 0.3) * (v[0] - 0.3); });
    std::ostringstream console;
    std::vector<double> v{0.0};
    double e = 0;
    ASSERT_TRUE(minimizeEnergy(s, v, e, energy.function(), {&console, nullptr}));
    EXPECT_EQ(console.str(), "");
}

TEST(ConjugateGradient, ZeroLengthDirectionPausesAndEndsAtAnEvaluatedPoint) {
    // Built so that the second search direction is exactly zero: the first gradient is
    // exactly 1 (x above 0), a level ledge gives curvature 0 and the step initialStep, and
    // the second gradient g2 ~ 2e-100 makes beta = -g2, so d = g2 + beta * 1 = 0.
    const double s0 = defaults.initialStep;
    const double low = -1.0e-100;
    const double higher = -0.9999e-100;
    const auto surface = [=](std::span<const double> v) {
        const double x = v[0];
        if (x > -3 * delta) return ledge(v);
        return x > -s0 ? higher : low;
    };
    struct Case { const char* name; const char* input; const char* left; };
    const Case cases[] = {
        {"operator enters an empty line", "\nnext\n", "next"},
        {"end of input", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEnergy energy(surface);
        std::ostringstream console;
        std::istringstream input(c.input);
        std::vector<double> v{0.0};
        double e = 1;
        ASSERT_TRUE(minimizeEnergy(methodSettings(1), v, e, energy.function(), {&console, &input}));
        EXPECT_EQ(v[0], -s0);
        EXPECT_EQ(e, low);
        EXPECT_TRUE(energy.evaluatedAt(v, e));
        EXPECT_EQ(energy.calls(), 9u);   // gradient, probe, 2 samples, step, gradient, probe
        EXPECT_EQ(console.str(), "");
        std::string left;
        std::getline(input, left);
        EXPECT_EQ(left, c.left);
    }
}

}  // namespace
}  // namespace clusmin
