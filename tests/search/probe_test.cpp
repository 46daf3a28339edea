#include "search/probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace clusmin
