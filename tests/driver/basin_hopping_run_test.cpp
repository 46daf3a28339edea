// Basin-hopping searches (hopping.ini) end to end: the lowest minimum of a multistart, the
// same bytes for every thread count, and a restart from the walkers' catalog.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/read_catalog.h"
#include "io/free_form_reader.h"
#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::SettingsDir;

// Xe7+ with spin-orbit coupling on the fast engine, 3 walkers of 25 steps.
void writeHoppingXe7(const SettingsDir& dir, int startMode = 0, int seed = 4242) {
    dir.writeDefaults(7);
    dir.write("hamilton.ini", "F\nF\nT\nF\nF\n");
    dir.write("darudiv.ini", std::to_string(seed) + "\n3\n100\nF\n" + std::to_string(startMode) + "\nMINIMA.TXT\n0.5\n");
    dir.write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
    dir.write("hopping.ini", "T    hoppingSwitch\n25   stepsPerWalker\n30.0 temperature\n1.0  stepSize\n0.5  acceptanceTarget\n");
}

double lowestEnergy(const SettingsDir& dir) {
    FreeFormReader in;
    EXPECT_TRUE(openFreeForm(in, dir.path() / "MINIMA.TXT", "MINIMA.TXT"));
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
    EXPECT_GE(readCatalog(in, 7, 1000, records, finds), 1);
    return records.empty() ? 0.0 : records.front().E0;
}

int findsOf(const std::string& minima) {
    const std::string header = " NUMBER OF MINIMA  NUMBER OF FINDS\n";
    const std::size_t at = minima.find(header);
    return at == std::string::npos ? -1 : std::stoi(minima.substr(at + header.size() + 9));
}

TEST(BasinHoppingRun, WalkersReachTheMultistartMinimumWithTheSameBytesOnAnyThreadCount) {
    SettingsDir one, three, multistart;
    writeHoppingXe7(one);
    writeHoppingXe7(three);
    const ProgramResult a = runProgram("clusmin_xe", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_xe", three.path(), "--threads 3");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "path.xyz", "HOPPING.TXT"})
        EXPECT_EQ(one.read(file), three.read(file)) << file;
    const std::string history = one.read("HOPPING.TXT");
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 3 + 3 * 26);
    EXPECT_NE(history.find("\n      3     25      78 "), std::string::npos);   // the last quench, walker 3
    // 3 walkers x (1 + 25) quenches, each a line; then one summary line per walker.
    int stepLines = 0;
    for (std::size_t at = a.out.find(" WALKER "); at != std::string::npos; at = a.out.find(" WALKER ", at + 1))
        ++stepLines;
    EXPECT_EQ(stepLines, 3 * 26 + 1);
    EXPECT_NE(a.out.find("\n WALKER       LOWEST E0(eV)   FIRST AT STEP   STEPS ACCEPTANCE   STEP SIZE  RESETS\n"),
              std::string::npos);
    EXPECT_NE(a.out.find("\n WALKS COMPLETED AFTER QUENCH     78 OF     78\n"), std::string::npos);
    // Every minimum a quench reached counts as a find; saddles and failures do not.
    EXPECT_GT(findsOf(one.read("MINIMA.TXT")), 0);
    EXPECT_LE(findsOf(one.read("MINIMA.TXT")), 3 * 26);

    // The lowest minimum of 12 single fast probes of the same cluster.
    multistart.writeDefaults(7);
    multistart.write("hamilton.ini", "F\nF\nT\nF\nF\n");
    multistart.write("darudiv.ini", "4242\n12\n20\nF\n0\nMINIMA.TXT\n0.5\n");
    multistart.write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
    ASSERT_EQ(runProgram("clusmin_xe", multistart.path()).status, 0);
    EXPECT_NEAR(lowestEnergy(one), lowestEnergy(multistart), 1e-6);
    EXPECT_LE(lowestEnergy(one), lowestEnergy(multistart) + 1e-9);
}

TEST(BasinHoppingRun, LooseQuenchesWithEveryMoveGiveTheSameBytesOnAnyThreadCount) {
    // Every move, loose quenches and the polish of new end points: timing changes nothing.
    SettingsDir one, six;
    for (const SettingsDir* dir : {&one, &six}) {
        writeHoppingXe7(*dir);
        dir->write("darudiv.ini", "4242\n8\n100\nF\n0\nMINIMA.TXT\n0.5\n");
        dir->write("hopping.ini", "T\n15\n30.0\n1.0\n0.5\nquenchTolerance 1.0E-4\nlbfgsMemory 32\n"
                                  "coreMove 0.2\nsurfaceMove 0.2\nlowestMove 0.2\ntwistMove 0.2\ncoreTurnMove 0.2\n");
    }
    const ProgramResult a = runProgram("clusmin_xe", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_xe", six.path(), "--threads 6");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "HOPPING.TXT"})
        EXPECT_EQ(one.read(file), six.read(file)) << file;
    EXPECT_NE(a.out.find(" OLD MINIMUM NO. "), std::string::npos);
    // Every filed minimum is polished to forceTolerance: the lowest is the multistart's.
    SettingsDir tight;
    writeHoppingXe7(tight);
    tight.write("darudiv.ini", "4242\n8\n100\nF\n0\nMINIMA.TXT\n0.5\n");
    tight.write("hopping.ini", "T\n15\n30.0\n1.0\n0.5\n");
    ASSERT_EQ(runProgram("clusmin_xe", tight.path(), "--threads 3").status, 0);
    EXPECT_NEAR(lowestEnergy(one), lowestEnergy(tight), 1e-8);
}

// Xe24+ SO, the smallest cluster whose quenches take the warm solve: the Kramers-paired solve
// reaches the quenches (other bytes than without it) and makes the same bytes on any thread count.
TEST(BasinHoppingRun, KramersPairedQuenchesGiveTheSameBytesOnAnyThreadCount) {
    SettingsDir one, three, full;
    for (const SettingsDir* dir : {&one, &three, &full}) {
        dir->writeDefaults(24);
        dir->write("global.ini", "24\n11.5\n");
        dir->write("hamilton.ini", "F\nF\nT\nF\nF\n");
        dir->write("darudiv.ini", "99\n3\n100\nF\n0\nMINIMA.TXT\n0.5\n");
        dir->write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
        dir->write("hopping.ini", std::string("T\n2\n30.0\n1.0\n0.5\nquenchTolerance 1.0E-4\n") +
                                      (dir == &full ? "" : "kramersPairs T\n"));
    }
    const ProgramResult a = runProgram("clusmin_xe", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_xe", three.path(), "--threads 3");
    const ProgramResult c = runProgram("clusmin_xe", full.path(), "--threads 3");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "HOPPING.TXT"})
        EXPECT_EQ(one.read(file), three.read(file)) << file;
    EXPECT_NE(one.read("HOPPING.TXT"), full.read("HOPPING.TXT"));
}

TEST(BasinHoppingRun, RestartReFilesTheCatalogThenWalksOn) {
    SettingsDir dir;
    writeHoppingXe7(dir);
    ASSERT_EQ(runProgram("clusmin_xe", dir.path()).status, 0);
    const int before = findsOf(dir.read("MINIMA.TXT"));
    const std::string earlierWalks = dir.read("HOPPING.TXT");
    writeHoppingXe7(dir, 1, 777);
    const ProgramResult again = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    // The earlier walks stay as they were; the new quenches are numbered on after them.
    const std::string walks = dir.read("HOPPING.TXT");
    EXPECT_TRUE(walks.starts_with(earlierWalks));
    EXPECT_EQ(std::count(walks.begin(), walks.end(), '\n'), 3 + 2 * 3 * 26);
    EXPECT_NE(walks.find("\n      1      0      79 "), std::string::npos);
    EXPECT_TRUE(walks.ends_with("\n") && walks.find("\n      3     25     156 ") != std::string::npos);
    // Every earlier find survives the re-filing; the new walkers add at most their quenches.
    const int after = findsOf(dir.read("MINIMA.TXT"));
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + 3 * 26);
    EXPECT_NE(again.out.find(" WALKER    3 STEP    25"), std::string::npos);
}

TEST(BasinHoppingRun, ANewMinimumThatFindsTheCatalogFullEndsTheWalksWithTheReason) {
    SettingsDir dir;
    writeHoppingXe7(dir);
    dir.write("darudiv.ini", "4242\n3\n2\nF\n0\nMINIMA.TXT\n0.5\n");
    const ProgramResult run = runProgram("clusmin_xe", dir.path(), "--threads 2");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t full = run.out.find(" CATALOG FULL (2 MINIMA): NEW MINIMUM OF PROBE NO. ");
    ASSERT_NE(full, std::string::npos) << run.out;
    const std::string quench = run.out.substr(full + 51, 4);
    EXPECT_NE(run.out.find("\n WALKS ENDED AFTER QUENCH   " + quench + " OF     78: CATALOG FULL\n"), std::string::npos)
        << run.out;
    EXPECT_NE(dir.read("MINIMA.TXT").find("        2 "), std::string::npos);
    EXPECT_TRUE(run.out.ends_with("\n LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n"));
}

}  // namespace
}  // namespace clusmin
