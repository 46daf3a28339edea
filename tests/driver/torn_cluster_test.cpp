// A strong field tears the ion from the cluster: no minimum exists, and every probe ends as
// FAILED in both engines instead of stepping on without end.

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

using testing::SettingsDir;

// Without the check the exact engine never ends here; the guard turns that into a failure.
testing::ProgramResult runGuarded(const SettingsDir& dir) {
    return testing::runCommandLine("timeout 600 " + testing::quotedProgram("clusmin_xe") + " --threads 2", dir.path());
}

TEST(TornCluster, EveryProbeInAStrongFieldFailsInBothEngines) {
    for (const char* engine : {"exact", "fast"}) {
        SCOPED_TRACE(engine);
        SettingsDir dir;
        dir.writeDefaults(3);
        dir.write("hamilton.ini", "F\nF\nT\nF\nT\n");
        dir.write("extfield.ini", "1\n1.0E10\n");
        dir.write("darudiv.ini", "4242\n3\n20\nT\n0\nMINIMA.TXT\n0.5\n");
        if (std::string(engine) == "fast") dir.write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
        const testing::ProgramResult run = runGuarded(dir);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* probe : {"1", "2", "3"})
            EXPECT_NE(run.out.find(std::string(" PROBE NO.    ") + probe + " FAILED!\n"), std::string::npos) << probe;
        EXPECT_EQ(run.out.find("MINIMUM"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace clusmin
