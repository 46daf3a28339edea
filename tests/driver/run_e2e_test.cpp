// End-to-end runs of the real programs in temporary folders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::SettingsDir;

// Checks what the cluster programs print, return and write when started as separate processes. A
// typical test fills a folder with default settings, overwrites the few .ini files it is about,
// runs a program there, and then inspects the exit status, both output streams and the result
// files. Start mode 0 is a fresh search, 1 restarts from a catalog file and 2 perturbs a geometry
// read from a file. Tests share no folder, but inside one test the folder carries files from run
// to run, so the order of writes, runs and reads matters. Small text helpers split, count and
// parse the results, and several expectations depend on exact line positions and column widths.
const char* const resultFiles[] = {"MINIMA.TXT", "MINIMA.XYZ", "path.xyz"};

std::string darudiv(int seed, int probes, int capacity, bool announce, int mode, const std::string& file,
                    double amplitude) {
    std::ostringstream s;
    s << seed << "\n" << probes << "\n" << capacity << "\n" << (announce ? "T" : "F") << "\n" << mode << "\n"
      << file << "\n" << amplitude << "\n";
    return s.str();
}

// A final newline adds no empty last entry, but blank lines in between are kept, so indices into
// the result match line positions in the file counted from 0.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches would count too:
    // "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The contents of every result file of a folder, for byte comparisons.
std::string allResults(const SettingsDir& dir) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // Settings are inputs and may differ between folders that are compared:
        // RestartWithoutItsFileIsAFreshSearch uses another mode and file name in each darudiv.ini.
        if (name.ends_with(".ini")) continue;
        // The name goes in with the contents, so a missing or renamed file also makes two folders
        // differ.
        all += "== " + name + "\n" + dir.read(name);
    }
    return all;
}

// With zero probes the output is completely predictable, so whole files and streams are compared
// here, not fragments.
TEST(RunDriver, NoProbesWritesTheEmptyCatalog) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("darudiv.ini", darudiv(7, 0, 10, true, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, " START OF COMPUTATION FOR CLUSTER Xe 3+\n\n LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n");
    EXPECT_EQ(run.err, "");
    // The text up to DIM has 37 characters and the padding brings it to 134. Names of extra
    // interactions such as " + SO + ID-ID" follow DIM in the same line when they are switched on.
    const std::string header = " LOCAL MINIMA OF ENERGY FOR Xe 3+ DIM" + std::string(97, ' ') + "\n";
    // These four lines head the catalog. The counts stand at index 3, which the restart tests
    // below rely on.
    EXPECT_EQ(dir.read("MINIMA.TXT"), header + " " + std::string(62, '-') + "\n" +
                                          " NUMBER OF MINIMA  NUMBER OF FINDS\n" + "        0                   0\n");
    EXPECT_EQ(dir.read("MINIMA.XYZ"), "");
    EXPECT_TRUE(dir.exists("path.xyz"));
    EXPECT_EQ(dir.read("path.xyz"), "");
    EXPECT_FALSE(dir.exists("MIN_001.TXT"));
}

// The announcement depends on the switch in path.ini and not on the contents: no probe runs, so
// path.xyz stays empty although the output points to it.
TEST(RunDriver, PathSwitchAnnouncesTheEmptyPathFile) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("path.ini", "T\n5\nF\n");
    dir.write("darudiv.ini", darudiv(7, 0, 10, true, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, " START OF COMPUTATION FOR CLUSTER Xe 3+\n\n LOOK TO FILE PATH.XYZ!\n\n"
                       " LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n");
    EXPECT_EQ(dir.read("path.xyz"), "");
}

// Values picked out of one MIN_nnn.TXT; the defaults of zero let the charge be summed up atom by
// atom.
struct ParsedMinimum {
    double energyEv = 0;
    double chargeSum = 0;
    std::vector<double> hess;
};

ParsedMinimum parseMinimumFile(const std::string& text, int atomCount) {
    const std::vector<std::string> l = lines(text);
    ParsedMinimum m;
    // strtod stops after the first number, so the moments that follow the energy on this line are
    // ignored.
    m.energyEv = std::strtod(l.at(2).c_str(), nullptr);
    for (int i = 0; i < atomCount; ++i) {
        const std::string& atom = l.at(std::size_t(6 + i));
        // The charge is the last ten characters of the atom line. A line shorter than that makes
        // the subtraction wrap around and substr throw.
        m.chargeSum += std::strtod(atom.substr(atom.size() - 10).c_str(), nullptr);
    }
    for (std::size_t k = std::size_t(6 + atomCount + 3); k < l.size(); ++k) {
        std::istringstream in(l[k]);
        int index = 0;
        double value = 0;
        in >> index >> value;
        // The index is read only to get past it. A blank line would add a 0 here, which the caller
        // notices as a wrong count.
        m.hess.push_back(value);
    }
    return m;
}

TEST(RunDriver, SeededSearchFindsPhysicalMinimaAndRepeatsByteForByte) {
    SettingsDir first;
    first.writeDefaults(4);
    first.write("darudiv.ini", darudiv(4242, 6, 20, true, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", first.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.out, " STARTED.\n"), 6);
    // A probe ends in exactly one of these four outcomes, so together they must add up to the six
    // probes started.
    EXPECT_EQ(countOf(run.out, "NEW MINIMUM!") + countOf(run.out, "OLD MINIMUM NO.") +
                  countOf(run.out, "SADDLE POINT?") + countOf(run.out, "FAILED!"),
              6);
    // Without this check the loop below could pass without examining a single minimum.
    ASSERT_TRUE(first.exists("MIN_001.TXT"));

    // The deepest dimer-ion well is 2Sigma_u+ at about -0.04696 hartree.
    const double dimerIonEv = -0.04696464538574219 * 27.21;
    // The fixed "MIN_00" prefix suits one-digit numbers only, which is enough for six probes; a
    // search with ten or more minima needs other padding.
    for (int k = 1; first.exists("MIN_00" + std::to_string(k) + ".TXT"); ++k) {
        SCOPED_TRACE(k);
        const ParsedMinimum m = parseMinimumFile(first.read("MIN_00" + std::to_string(k) + ".TXT"), 4);
        EXPECT_LT(m.energyEv, dimerIonEv);
        // The charges are percentages of the single positive charge, so they add up to 100
        // whatever the geometry.
        EXPECT_NEAR(m.chargeSum, 100.0, 1e-4);
        // Four atoms have 3 * 4 = 12 modes. The first 3 * 4 - 6 = 6 are vibrations and must be
        // positive at a minimum; the six left for translation and rotation are not tested.
        ASSERT_EQ(m.hess.size(), 12u);
        for (int v = 0; v < 6; ++v) EXPECT_GT(m.hess[std::size_t(v)], 0.0);
    }

    // A separate folder keeps the first run's files from influencing the second, so equality rests
    // on the seed and settings alone.
    SettingsDir second;
    second.writeDefaults(4);
    second.write("darudiv.ini", darudiv(4242, 6, 20, true, 0, "MINIMA.TXT", 0.5));
    const ProgramResult again = runProgram("clusmin_xe", second.path());
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(allResults(second), allResults(first));
}

// With a field on, the stored geometry is the found one (a rotated one has another energy),
// so a restart re-files every minimum with its energy there too.
TEST(RunDriver, RestartFromItsOwnCatalogRefilesEveryMinimum) {
    for (const bool field : {false, true}) {
        SCOPED_TRACE(field ? "field" : "no field");
        SettingsDir dir;
        dir.writeDefaults(4);
        if (field) {
            // The fifth switch turns the external field on, and the program then requires
            // extfield.ini as well.
            dir.write("hamilton.ini", "F\nF\nF\nF\nT\n");
            dir.write("extfield.ini", "1\n1.0e7\n");
        }
        dir.write("darudiv.ini", darudiv(99, 5, 20, false, 0, "MINIMA.TXT", 0.5));
        ASSERT_EQ(runProgram("clusmin_xe", dir.path()).status, 0);
        // Must be read before the restart, which writes its own catalog under the same name.
        const std::string catalog = dir.read("MINIMA.TXT");

        // With zero probes, the minima reported by the restart can only come from the stored
        // entries.
        dir.write("darudiv.ini", darudiv(99, 0, 20, false, 1, "MINIMA.TXT", 0.5));
        const ProgramResult restart = runProgram("clusmin_xe", dir.path());
        ASSERT_EQ(restart.status, 0) << restart.err;
        EXPECT_EQ(countOf(restart.out, "NEW MINIMUM!"), countOf(catalog, "MINIMUM (FOUND"));
        EXPECT_EQ(countOf(restart.out, "SADDLE POINT?"), 0);
        const std::vector<std::string> before = lines(catalog);
        const std::vector<std::string> after = lines(dir.read("MINIMA.TXT"));
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t k = 0; k < before.size(); ++k) {
            // Counts, find counts, energies and moments come back; coordinates may move in the
            // last digits when the stored orientation is taken again.
            const bool coordinates = before[k].size() > 90 && before[k].find('.') < 8;
            if (!coordinates) {
                EXPECT_EQ(after[k], before[k]) << "line " << k + 1;
            }
        }
    }
}

// Two entries of a restart catalog that are one minimum: the second one's finds are added.
TEST(RunDriver, RestartAddsTheFindsOfEntriesThatAreOneMinimum) {
    constexpr int atoms = 3;
    SettingsDir dir;
    dir.writeDefaults(atoms);
    dir.write("darudiv.ini", darudiv(5, 1, 20, false, 0, "MINIMA.TXT", 0.5));
    ASSERT_EQ(runProgram("clusmin_xe", dir.path()).status, 0);
    const std::vector<std::string> one = lines(dir.read("MINIMA.TXT"));
    // Four heading lines, then 7 lines plus one per atom for an entry, so 14 lines here. Any other
    // length means the search did not file exactly one minimum and the copying below would cut at
    // the wrong places.
    ASSERT_EQ(one.size(), std::size_t(4 + 7 + atoms));
    std::ostringstream twice;
    for (int l = 0; l < 3; ++l) twice << one[std::size_t(l)] << "\n";
    // The totals must agree with the entries written next: two minima with 9 + 8 = 17 finds, in
    // the column widths of the original line.
    twice << "        2                  17\n";
    for (const int finds : {9, 8}) {
        std::string entry = one[5];
        // Skips the six characters of "(FOUND" and the one after it, to reach the find count.
        const std::size_t count = entry.find("(FOUND") + 7;
        // The count is padded to four characters, 9 becoming "9" and three blanks, so the rest of
        // the line keeps its columns.
        entry.replace(count, 4, std::to_string(finds) + std::string(4 - std::to_string(finds).size(), ' '));
        twice << one[4] << "\n" << entry << "\n";
        for (std::size_t l = 6; l < one.size(); ++l) twice << one[l] << "\n";
    }
    dir.write("MINIMA.TXT", twice.str());
    dir.write("darudiv.ini", darudiv(5, 0, 20, false, 1, "MINIMA.TXT", 0.5));
    const ProgramResult restart = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(restart.status, 0) << restart.err;
    // The first copy is filed as new and the second is recognised as number 1.
    EXPECT_EQ(countOf(restart.out, " OLD MINIMUM NO.   1"), 1);
    const std::vector<std::string> after = lines(dir.read("MINIMA.TXT"));
    ASSERT_GE(after.size(), 6u);
    // One minimum with 17 finds, in the totals and in the entry itself. Neither 9 nor 8 alone
    // would pass, so the finds must really have been added.
    EXPECT_NE(after[3].find(" 1 "), std::string::npos) << after[3];
    EXPECT_NE(after[3].find("17"), std::string::npos) << after[3];
    EXPECT_NE(after[5].find("17"), std::string::npos) << after[5];
}

// A single atom has no vibration and is a minimum; every probe finds it again.
TEST(RunDriver, OneAtomIsAMinimum) {
    SettingsDir dir;
    dir.writeDefaults(1);
    dir.write("darudiv.ini", darudiv(8, 3, 20, false, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.out, " NEW MINIMUM!"), 1);
    // Three probes: the first files the minimum and the other two find it again.
    EXPECT_EQ(countOf(run.out, " OLD MINIMUM NO.   1\n"), 2);
}

// Coincident atoms give a NaN energy: the probes fail instead of hanging the run.
TEST(RunDriver, ANonFiniteEnergyFailsTheProbe) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("REFERENCE.TXT",
              " LOCAL MINIMUM OF ENERGY FOR Xe 3+ DIM\n   E0(eV)       Jxx          Jyy          Jzz\n"
              " -0.1E+01   0.1E+01   0.2E+01   0.3E+01\n\n MINIMAL CONFIGURATION\n      X          Y          Z\n"
              "   0.0   0.0   0.0\n   0.0   0.0   0.0\n   6.0   0.0   0.0\n");
    // The zero amplitude matters: a random shift would separate the two atoms at the origin and
    // the energy would become finite.
    dir.write("darudiv.ini", darudiv(3, 2, 20, false, 2, "REFERENCE.TXT", 0.0));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.out, " FAILED!"), 2);
    // The closing message shows that the run reached its normal end after the failures.
    EXPECT_NE(run.out.find("LOOK TO FILES"), std::string::npos);
}

// Mode 1 with a missing file must match mode 0 with the same seed in output and result files, so
// the fallback may neither consume random numbers nor print a notice.
TEST(RunDriver, RestartWithoutItsFileIsAFreshSearch) {
    SettingsDir fresh;
    fresh.writeDefaults(3);
    fresh.write("darudiv.ini", darudiv(5, 3, 20, true, 0, "MINIMA.TXT", 0.5));
    const ProgramResult mode0 = runProgram("clusmin_xe", fresh.path());
    SettingsDir restart;
    restart.writeDefaults(3);
    restart.write("darudiv.ini", darudiv(5, 3, 20, true, 1, "NO_SUCH_FILE.TXT", 0.5));
    const ProgramResult mode1 = runProgram("clusmin_xe", restart.path());
    EXPECT_EQ(mode1.status, 0) << mode1.err;
    EXPECT_EQ(mode1.out, mode0.out);
    EXPECT_EQ(allResults(restart), allResults(fresh));
}

TEST(RunDriver, PerturbationWithZeroAmplitudeFindsTheStoredMinimumAgain) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("darudiv.ini", darudiv(3, 2, 20, false, 0, "MINIMA.TXT", 0.5));
    ASSERT_EQ(runProgram("clusmin_xe", dir.path()).status, 0);
    ASSERT_TRUE(dir.exists("MIN_001.TXT"));
    // The copy gives the start geometry a name of its own, apart from the MIN_nnn.TXT names the
    // next run writes to.
    std::filesystem::copy_file(dir.path() / "MIN_001.TXT", dir.path() / "REFERENCE.TXT");
    std::filesystem::remove(dir.path() / "MINIMA.TXT");

    dir.write("darudiv.ini", darudiv(3, 3, 20, false, 2, "REFERENCE.TXT", 0.0));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // With amplitude 0 the three probes start from the same stored geometry, so one is new and two
    // are repeats.
    EXPECT_EQ(countOf(run.out, " NEW MINIMUM!"), 1);
    EXPECT_EQ(countOf(run.out, " OLD MINIMUM NO.   1\n"), 2);
}

// Unlike a restart, a perturbation has nothing to fall back on. The run breaks off after the start
// line, without the closing message and without writing a catalog.
TEST(RunDriver, PerturbationWithoutItsFileStopsAtTheFirstProbe) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("darudiv.ini", darudiv(3, 3, 20, true, 2, "MISSING.TXT", 0.1));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("MISSING.TXT"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, " START OF COMPUTATION FOR CLUSTER Xe 3+\n");
    EXPECT_FALSE(dir.exists("MINIMA.TXT"));
}

TEST(RunDriver, TheLoopEndsWhenTheCatalogIsFull) {
    SettingsDir dir;
    dir.writeDefaults(4);
    dir.write("darudiv.ini", darudiv(11, 40, 1, true, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The first successful probe that leaves one minimum in the catalog ends the search.
    EXPECT_LT(countOf(run.out, " STARTED."), 40);
    // Capacity 1 is reached with the first filed minimum, so a second one can never be reported.
    EXPECT_EQ(countOf(run.out, "NEW MINIMUM!"), 1);
    EXPECT_TRUE(run.out.ends_with("\n LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n"));
}

// A capacity of 0 is accepted with a warning rather than refused: the status stays 0, and the
// catalog ends up with the same zero counts as after a run without probes.
TEST(RunDriver, ACatalogWithoutRoomStoresNothing) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("darudiv.ini", darudiv(11, 5, 0, false, 0, "MINIMA.TXT", 0.5));
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.out, "NEW MINIMUM!"), 0);
    EXPECT_NE(run.out.find("CATALOG FULL"), std::string::npos) << run.out;
    EXPECT_NE(dir.read("MINIMA.TXT").find("        0                   0\n"), std::string::npos);
    EXPECT_NE(run.err.find("darudiv.ini, line 3: a catalog capacity of 0 holds no minimum"), std::string::npos)
        << run.err;
}

TEST(RunDriver, AnUnknownGradientMethodIsReported) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("gradmtd.ini", "2\nF\n0.128\n5.0e-4\n5.0e-5\n");
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // This test writes no darudiv.ini, so the 2 is the probe count of the default settings and
    // changes with them. The bad method fails the probes, not the program.
    EXPECT_EQ(countOf(run.out, " FAILED!"), 2);
    EXPECT_NE(run.err.find("gradmtd.ini, line 1: method 2 is neither 0"), std::string::npos) << run.err;
}

// A restart catalog of another gas or size stops before anything is filed.
TEST(RunDriver, ARestartCatalogOfAnotherClusterStops) {
    SettingsDir dir;
    dir.writeDefaults(3);
    dir.write("darudiv.ini", darudiv(4, 1, 20, false, 0, "MINIMA.TXT", 0.5));
    // The krypton program makes the catalog so that the xenon program meets one with the right
    // size but the wrong gas.
    ASSERT_EQ(runProgram("clusmin_kr", dir.path()).status, 0);
    const std::string kryptonCatalog = dir.read("MINIMA.TXT");
    dir.write("darudiv.ini", darudiv(4, 1, 20, false, 1, "MINIMA.TXT", 0.5));
    const ProgramResult xenon = runProgram("clusmin_xe", dir.path());
    EXPECT_EQ(xenon.status, 1);
    EXPECT_NE(xenon.err.find("MINIMA.TXT: the catalog holds minima of Kr3+, but this run is Xe3+"), std::string::npos)
        << xenon.err;
    // Now the gas matches and the size does not: the first value raises the atom count from 3 to
    // 4.
    dir.write("global.ini", "4\n7.0\n");
    const ProgramResult larger = runProgram("clusmin_kr", dir.path());
    EXPECT_EQ(larger.status, 1);
    EXPECT_NE(larger.err.find("holds minima of Kr3+, but this run is Kr4+"), std::string::npos) << larger.err;
    // Both refused runs must leave the existing catalog byte for byte as it was.
    EXPECT_EQ(dir.read("MINIMA.TXT"), kryptonCatalog);
}

TEST(RunDriver, SettingsErrorsNameTheFileAndFail) {
    struct Case {
        const char* name;
        const char* file;
        const char* content;   // nullptr removes the file
        const char* expectedInMessage;
        // Tells at which stage the error surfaces: problems in darudiv.ini appear after the start
        // line is printed, those in the other files listed here before it.
        bool startLineWritten;
    };
    const Case cases[] = {
        {"missing darudiv.ini", "darudiv.ini", nullptr, "darudiv.ini", true},
        {"too many atoms", "global.ini", "51\n20.0\n", "NUMBER OF ATOMS EXCEEDS DIMENSION OF THE MINIMUM_TYPE!", false},
        {"field without extfield.ini", "hamilton.ini", "F\nF\nF\nF\nT\n", "extfield.ini", false},
        {"malformed value", "pes.ini", "1\nF\nmaybe\n", "pes.ini, line 3", false},
        {"unknown start mode", "darudiv.ini", "1\n1\n1\nT\n7\nM\n0.5\n", "darudiv.ini", true},
        {"missing global.ini", "global.ini", nullptr, "global.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsDir dir;
        dir.writeDefaults(3);
        if (c.content) {
            dir.write(c.file, c.content);
        } else {
            dir.remove(c.file);
        }
        const ProgramResult run = runProgram("clusmin_xe", dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.expectedInMessage), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("START OF COMPUTATION") != std::string::npos, c.startLineWritten) << run.out;
        EXPECT_FALSE(dir.exists("MINIMA.TXT"));
    }
}

TEST(RunDriver, KryptonAndArgonProgramsRunTheirOwnGas) {
    struct Case {
        const char* program;
        const char* start;
    };
    const Case cases[] = {{"clusmin_kr", " START OF COMPUTATION FOR CLUSTER Kr 3+\n"},
                          {"clusmin_ar", " START OF COMPUTATION FOR CLUSTER Ar 3+\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        SettingsDir dir;
        dir.writeDefaults(3);
        // The first and third switches are on, which must show up as "+ SO + ID-ID" in the catalog
        // heading.
        dir.write("hamilton.ini", "T\nF\nT\nF\nF\n");
        dir.write("darudiv.ini", darudiv(8, 2, 10, false, 0, "MINIMA.TXT", 0.5));
        const ProgramResult run = runProgram(c.program, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.start)) << run.out;
        // The gas symbol starts at index 34 of the start line, right after " START OF COMPUTATION
        // FOR CLUSTER ", so the expected symbol needs no field of its own.
        const std::string symbol = std::string(c.start).substr(34, 2);
        EXPECT_NE(dir.read("MINIMA.TXT").find("FOR " + symbol + " 3+ DIM + SO + ID-ID"), std::string::npos);
        // Two probes may end without a minimum, which leaves no geometry to check, so the symbol
        // is looked for only when there is content.
        if (dir.exists("MINIMA.XYZ") && !dir.read("MINIMA.XYZ").empty()) {
            EXPECT_NE(dir.read("MINIMA.XYZ").find(" " + symbol + " "), std::string::npos);
        }
    }
}

TEST(RunDriver, CommandLine) {
    SettingsDir dir;
    dir.writeDefaults(3);
    const ProgramResult help = runProgram("clusmin_xe", dir.path(), "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"darudiv.ini", "HOPPING.TXT", "SPECTRUM_001.TXT", "centroid", "-lambda"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    const ProgramResult version = runProgram("clusmin_ar", dir.path(), "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("Ar"), std::string::npos);
    struct Case {
        const char* arguments;
        const char* message;
    };
    // Covers unknown names, a missing value, a value out of range, trailing characters after a
    // number, and extra arguments after --help or --version.
    const Case bad[] = {
        {"--thread 4", "unknown argument \"--thread\""},
        {"--threads", "--threads needs a value"},
        {"--threads=0", "--threads needs a whole number from 1 to 1024, found \"0\""},
        {"--threads 4x", "found \"4x\""},
        {"--help --threads 2", "nothing may follow --help"},
        {"--version extra", "nothing may follow --version, found \"extra\""},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.arguments);
        const ProgramResult run = runProgram("clusmin_xe", dir.path(), c.arguments);
        // Usage errors exit with 2, settings errors with 1. The message and usage text go to the
        // error stream, and nothing is computed.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage"), std::string::npos);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dir.exists("MINIMA.TXT"));
    }
    // This run has to come after the loop, because it can write the MINIMA.TXT that the loop
    // expects to be absent.
    dir.write("darudiv.ini", "1\n1\n10\nF\n0\nMINIMA.TXT\n0.5\n");
    const ProgramResult equals = runProgram("clusmin_xe", dir.path(), "--threads=2");
    EXPECT_EQ(equals.status, 0) << equals.err;
}

// The capacity stop case is the delicate one: with room for 2 minima and 6 probes, the search must
// end at the same probe even when several threads work at once.
TEST(RunDriver, ResultsDoNotDependOnTheNumberOfThreads) {
    struct Case {
        const char* name;
        const char* hamilton;
        int atoms;
        int capacity;
    };
    const Case cases[] = {{"plain", "F\nF\nF\nF\nF\n", 5, 30}, {"spin-orbit", "F\nF\nT\nF\nF\n", 4, 30},
                          {"capacity stop", "F\nF\nF\nF\nF\n", 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outputs[2];
        std::string files[2];
        const char* threads[] = {"--threads 1", "--threads 4"};
        for (int t = 0; t < 2; ++t) {
            SettingsDir dir;
            dir.writeDefaults(c.atoms);
            dir.write("hamilton.ini", c.hamilton);
            dir.write("gradmtd.ini", "1\nT\n0.128\n5.0e-4\n5.0e-5\n");
            dir.write("darudiv.ini", darudiv(31337, 6, c.capacity, true, 0, "MINIMA.TXT", 0.5));
            const ProgramResult run = runProgram("clusmin_xe", dir.path(), threads[t]);
            ASSERT_EQ(run.status, 0) << run.err;
            // Then a restart of the same folder on top.
            dir.write("darudiv.ini", darudiv(31338, 2, c.capacity + 1, true, 1, "MINIMA.TXT", 0.5));
            // The restart has room for one more minimum than the first run, 3 instead of 2 in the
            // capacity stop case, so a catalog that was full can still grow.
            const ProgramResult restart = runProgram("clusmin_xe", dir.path(), threads[t]);
            ASSERT_EQ(restart.status, 0) << restart.err;
            outputs[t] = run.out + restart.out;
            files[t] = allResults(dir);
        }
        // Index 0 is the run with one thread and serves as the reference for the run with four.
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(files[1], files[0]);
    }
}

}  // namespace
}  // namespace clusmin
