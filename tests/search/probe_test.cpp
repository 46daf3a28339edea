#include "search/probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "surface/workspace.h"

namespace clusmin {
namespace {

std::vector<double> readPackedPoint(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<double> v;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') v.push_back(std::stod(line));
    }
    return v;
}

TEST(LooseQuenchPolish, GetsPastALineSearchThatStalls) {
    // A loose end point of Xe50+ (SO) from a population run, where liblbfgs's line search gives
    // up with a rounding error at 1.9e-4 hartree/bohr: the energy's changes there are down at
    // the solver's noise. Started afresh from the point it kept, the polish converges.
    RunSettings s;
    s.model = makeModelSettings(xenonProfile(), 50, ModelSwitches{.spinOrbitSwitch = true});
    s.engine.engine = EngineKind::fast;
    s.hopping.hoppingSwitch = true;
    s.hopping.quenchMemory = 32;
    s.hopping.quenchTolerance = 1.0e-4;
    ProbeResult result;
    result.endPoint = readPackedPoint(std::filesystem::path(CLUSMIN_TEST_DATA) / "search" / "xe50_so_stalled_polish.txt");
    ASSERT_EQ(result.endPoint.size(), 150u);
    Workspace ws = makeWorkspace(s.model);
    const std::atomic<bool> abandon{false};
    polishQuench(s, ws, result, abandon);
    EXPECT_TRUE(result.polished);
    ASSERT_TRUE(result.polishConverged);
    EXPECT_EQ(result.polishedEndPoint.size(), 150u);
    EXPECT_LT(result.polishedRecord.E0, -0.3);
}

TEST(LooseQuenchSolves, LoosenTheQuenchAndNotThePolish) {
    // From the same Xe50+ (SO) point, a loose quench with quenchResidual and quenchGuards 1, one
    // with kramersPairs, and one without either end at different bits (the lines reach the
    // quench's solves) but polish to one minimum, within what a force tolerance of 1e-6
    // hartree/bohr leaves on this flat surface.
    RunSettings s;
    s.model = makeModelSettings(xenonProfile(), 50, ModelSwitches{.spinOrbitSwitch = true});
    s.engine.engine = EngineKind::fast;
    s.engine.forceTolerance = 1.0e-6;
    s.hopping.hoppingSwitch = true;
    s.hopping.quenchMemory = 32;
    s.hopping.quenchTolerance = 1.0e-5;
    ProbeJob job;
    job.number = 1;
    job.deferStationaryTest = true;
    job.start = readPackedPoint(std::filesystem::path(CLUSMIN_TEST_DATA) / "search" / "xe50_so_stalled_polish.txt");
    const std::atomic<bool> abandon{false};
    const auto quench = [&](double residual, int guards, bool kramers) {
        s.hopping.quenchResidual = residual;
        s.hopping.quenchGuards = guards;
        s.hopping.kramersPairs = kramers;
        Workspace ws = makeWorkspace(s.model);
        std::ostringstream console;
        return runProbe(s, bindEngine(s), ws, ParallelFor{}, console, job, abandon);
    };
    const ProbeResult tight = quench(0.0, 2, false), loose = quench(1.0e-6, 1, false), pairs = quench(0.0, 2, true);
    for (const ProbeResult* r : {&tight, &loose, &pairs}) {
        ASSERT_TRUE(r->success && r->loose && r->polished && r->polishConverged);
    }
    EXPECT_NE(tight.endPoint, loose.endPoint);
    EXPECT_NE(tight.endPoint, pairs.endPoint);
    EXPECT_NEAR(loose.polishedRecord.E0, tight.polishedRecord.E0, 1.0e-7);
    EXPECT_NEAR(pairs.polishedRecord.E0, tight.polishedRecord.E0, 1.0e-7);
}

}  // namespace
}  // namespace clusmin
