// A strong field tears the ion from the cluster: no minimum exists, and every probe ends as
// FAILED in both engines instead of stepping on without end.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

using testing::SettingsDir;

// Without the check the exact engine never ends here; the guard turns that into a failure.
testing::ProgramResult runGuarded(const SettingsDir& dir) {
    const std::string exe = std::string(CLUSMIN_BIN_DIR) + "/clusmin_xe";
    const std::string command = "cd '" + dir.path().string() + "' && timeout 600 '" + exe +
                                "' --threads 2 > .stdout 2> .stderr < /dev/null";
    const int raw = std::system(command.c_str());
    testing::ProgramResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = dir.read(".stdout");
    result.err = dir.read(".stderr");
    return result;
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
