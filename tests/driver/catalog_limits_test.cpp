// End-to-end runs whose result files outgrow their usual layout or outlive a larger catalog.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::SettingsDir;

// Builds darudiv.ini by position, so the order of the lines carries the meaning: seed 5, number of
// probes, room for 20 minima, a switch, start mode, start file, amplitude. Mode 0 here is a fresh
// search, 1 restarts from a catalog and 2 starts from one minimum's file.
std::string darudiv(int probes, int mode, const std::string& file, double amplitude) {
    std::ostringstream s;
    s << "5\n" << probes << "\n20\nF\n" << mode << "\n" << file << "\n" << amplitude << "\n";
    return s.str();
}

// A short Xe3+ search: its one minimum is a real end point for later runs.
void searchOnce(const SettingsDir& dir) {
    dir.writeDefaults(3);
    dir.write("darudiv.ini", darudiv(3, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // All three probes must end in the same minimum: the find count of 3 is what the restart
    // test's pattern looks for.
    ASSERT_NE(dir.read("MINIMA.TXT").find("        1                   3\n"), std::string::npos)
        << dir.read("MINIMA.TXT");
}

TEST(CatalogLimits, FindCountTooWideForItsFieldSurvivesRestarts) {
    SettingsDir dir;
    searchOnce(dir);
    // Only the entry's own count is edited and the header still says 3, so a header of 12345 after
    // the restart must come from the entry.
    const std::regex entry(R"(\(FOUND +3 -TIMES\))");
    dir.write("MINIMA.TXT", std::regex_replace(dir.read("MINIMA.TXT"), entry, "(FOUND 12345 -TIMES)"));

    // With zero probes no new find is added, so the count must stay exactly 12345.
    dir.write("darudiv.ini", darudiv(0, 1, "MINIMA.TXT", 0.5));
    // The second restart reads the catalog the first one wrote.
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        const ProgramResult run = runProgram("clusmin_xe", dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(" NEW MINIMUM!"), std::string::npos) << run.out;
        const std::string catalog = dir.read("MINIMA.TXT");
        EXPECT_NE(catalog.find("        1                12345\n"), std::string::npos) << catalog;
        EXPECT_NE(catalog.find("\n  1. MINIMUM (FOUND 12345 -TIMES):\n"), std::string::npos) << catalog;
    }
}

TEST(CatalogLimits, LaterRunRemovesStaleMinimumFilesButKeepsItsReference) {
    SettingsDir dir;
    searchOnce(dir);
    // A copy of a real minimum, because the next run reads it as its start; MIN_005.TXT is never
    // read and can hold plain text.
    std::filesystem::copy_file(dir.path() / "MIN_001.TXT", dir.path() / "MIN_007.TXT");
    dir.write("MIN_005.TXT", "earlier run\n");
    const std::string reference = dir.read("MIN_007.TXT");

    dir.write("darudiv.ini", darudiv(2, 2, "MIN_007.TXT", 0.0));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(dir.exists("MIN_001.TXT"));
    // Both probes start from the reference with amplitude 0.0 and file one minimum, so number 2 is
    // never written.
    EXPECT_FALSE(dir.exists("MIN_002.TXT"));
    EXPECT_FALSE(dir.exists("MIN_005.TXT"));
    EXPECT_EQ(dir.read("MIN_007.TXT"), reference);
}

}  // namespace
}  // namespace clusmin
