// The population search (hopping.ini: method population) end to end: its keyword lines, the
// same bytes for every thread count, and HOPPING.TXT in hopping's layout.

#include <gtest/gtest.h>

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

const std::string hoppingLines = "T    hoppingSwitch\n12   stepsPerWalker\n30.0 temperature\n1.0  stepSize\n0.5  acceptanceTarget\n";

// Ar7+ on the fast engine, 3 offspring slots, 13 generations.
void writePopulationAr7(const SettingsDir& dir, const std::string& keywords) {
    dir.writeDefaults(7);
    dir.write("global.ini", "7\n10.0\n");
    dir.write("darudiv.ini", "4242\n3\n100\nF\n0\nMINIMA.TXT\n0.5\n");
    dir.write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
    dir.write("hopping.ini", hoppingLines + keywords);
}

struct Row {
    int walker, step, quench;
    std::string energy, accepted, lowest;
};

std::vector<Row> historyRows(const std::string& history) {
    std::istringstream in(history);
    std::string line;
    for (int k = 0; k < 3; ++k) std::getline(in, line);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Row r;
        words >> r.walker >> r.step >> r.quench >> r.energy >> r.accepted >> r.lowest;
        rows.push_back(r);
    }
    return rows;
}

TEST(PopulationRun, TheSameBytesOnAnyThreadCountAndOneHistoryLinePerQuench) {
    const std::string keywords = "method population\npopulationSize 4\nmutationShare 0.2\n";
    SettingsDir one, six;
    writePopulationAr7(one, keywords);
    writePopulationAr7(six, keywords);
    const ProgramResult a = runProgram("clusmin_ar", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_ar", six.path(), "--threads 6");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "path.xyz", "HOPPING.TXT"})
        EXPECT_EQ(one.read(file), six.read(file)) << file;

    const std::string history = one.read("HOPPING.TXT");
    EXPECT_EQ(history.rfind(" POPULATION SEARCH FOR Ar 7+", 0), 0u);
    const std::vector<Row> rows = historyRows(history);
    ASSERT_EQ(rows.size(), 3u * 13u);
    int entered = 0;
    double lowest = INFINITY;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        // Job (generation - 1) * K + slot, filed in job order.
        EXPECT_EQ(r.quench, int(k) + 1);
        EXPECT_EQ(r.walker, int(k % 3) + 1);
        EXPECT_EQ(r.step, int(k / 3) + 1);
        if (r.accepted == "T") ++entered;
        // The population's lowest never rises: the worst member is the one replaced.
        if (r.lowest != "NONE") {
            EXPECT_LE(std::stod(r.lowest), lowest);
            lowest = std::stod(r.lowest);
        }
    }
    EXPECT_GE(entered, 4);
    EXPECT_LT(entered, int(rows.size()));
    // Hopping's console line per quench, then the final population.
    EXPECT_NE(a.out.find(" WALKER    3 STEP    13 E(eV)="), std::string::npos);
    EXPECT_NE(a.out.find("\n MEMBER              E0(eV)  GENERATION  QUENCH\n"), std::string::npos);
    EXPECT_NE(a.out.find(" POPULATION SEARCH COMPLETED AFTER QUENCH     39 OF     39\n"), std::string::npos);
    EXPECT_EQ(a.out.find("FIRST AT STEP"), std::string::npos);
}

// Ar7+ without `line` on 2 threads and with it on 1 and 6: the two runs with it must give the
// same bytes.
struct WithAndWithout {
    SettingsDir plain, one, six;
    ProgramResult p, a, b;
};

void runWithAndWithout(WithAndWithout& r, const std::string& keywords, const std::string& line,
                       const std::string& hamilton = "F\nF\nF\nF\nF\n") {
    for (SettingsDir* dir : {&r.plain, &r.one, &r.six}) {
        writePopulationAr7(*dir, keywords + (dir == &r.plain ? "" : line));
        dir->write("hamilton.ini", hamilton);
    }
    r.p = runProgram("clusmin_ar", r.plain.path(), "--threads 2");
    r.a = runProgram("clusmin_ar", r.one.path(), "--threads 1");
    r.b = runProgram("clusmin_ar", r.six.path(), "--threads 6");
    ASSERT_EQ(r.p.status, 0) << r.p.err;
    ASSERT_EQ(r.a.status, 0) << r.a.err;
    ASSERT_EQ(r.b.status, 0) << r.b.err;
    EXPECT_EQ(r.a.out, r.b.out);
    for (const char* file : {"MINIMA.TXT", "MIN_001.TXT", "HOPPING.TXT"}) EXPECT_EQ(r.one.read(file), r.six.read(file)) << file;
}

double lowestEnergy(const std::string& minima) {
    const std::size_t at = minima.find("Jzz\n");
    return std::stod(minima.substr(at + 4, 20));
}

TEST(PopulationRun, FarStartsRelaxedFirstKeepTheBytesOnAnyThreadCount) {
    // preRelax changes the random starts and the crossovers' quenches, not the determinism:
    // without the line on 2 threads, with it on 1 and 6.
    struct Case {
        const char* name;
        const char* line;
        std::string keywords;
        const char* hamilton;
        bool fewerGradients;   // on the run's own surface
    };
    const std::string base = "method population\npopulationSize 4\nmutationShare 0.2\n";
    const Case cases[] = {
        {"neutral pairs", "preRelax neutral\n", base, "F\nF\nF\nF\nF\n", false},
        // The workers relax far starts without spin-orbit coupling, then quench with it.
        {"spin-free surface", "preRelax spinFree\n", base + "quenchTolerance 1.0E-4\n", "F\nF\nT\nF\nF\n", true},
    };
    const auto gradients = [](const std::string& console) {
        long total = 0;
        for (std::size_t at = console.find(" STEPS,"); at != std::string::npos; at = console.find(" STEPS,", at + 1))
            total += std::stol(console.substr(at + 7, 6));
        return total;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithAndWithout r;
        runWithAndWithout(r, c.keywords, c.line, c.hamilton);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_NE(r.one.read("HOPPING.TXT"), r.plain.read("HOPPING.TXT"));
        if (c.fewerGradients) {
            EXPECT_LT(gradients(r.a.out), gradients(r.p.out));
        }
        // The same Ar7+ minimum at the bottom.
        EXPECT_NEAR(lowestEnergy(r.one.read("MINIMA.TXT")), lowestEnergy(r.plain.read("MINIMA.TXT")), 1.0e-8);
    }
}

TEST(PopulationRun, IcosahedralStartsKeepTheBytesOnAnyThreadCount) {
    // Starts on the Mackay sites in place of the box, in both searches: other walks, the same
    // bytes on 1 and 6 threads, and the same Ar7+ minimum at the bottom.
    for (const char* method : {"population", "hopping"}) {
        SCOPED_TRACE(method);
        WithAndWithout r;
        runWithAndWithout(r, std::string("method ") + method + "\npopulationSize 4\nmutationShare 0.2\n",
                          "startLattice icosahedral\n");
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_NE(r.one.read("HOPPING.TXT"), r.plain.read("HOPPING.TXT"));
        // eV: the same minimum, reached from other starts.
        EXPECT_NEAR(lowestEnergy(r.one.read("MINIMA.TXT")), lowestEnergy(r.plain.read("MINIMA.TXT")), 1.0e-6);
    }
}

TEST(PopulationRun, AFilingWindowFilesFewerMinimaWithTheSameBytesOnAnyThreadCount) {
    // Quenches ending far above the lowest minimum are recorded, not polished or filed, in
    // either search. The ceiling of each job is fixed when the job is made, so the bytes stay
    // those of one thread.
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const char* method : {"population", "hopping"}) {
        SCOPED_TRACE(method);
        const std::string keywords = std::string("method ") + method +
                                     "\npopulationSize 4\nmutationShare 0.2\nquenchTolerance 1.0E-4\n";
        WithAndWithout r;
        runWithAndWithout(r, keywords, "fileWindow 0.01\n");
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_GT(count(r.a.out, " NOT FILED: ABOVE THE WINDOW\n"), 0);
        EXPECT_EQ(count(r.p.out, " NOT FILED"), 0);
        EXPECT_LT(count(r.a.out, " NEW MINIMUM!"), count(r.p.out, " NEW MINIMUM!"));
        // Every quench keeps its history line, a skipped one with its loose energy, rejected.
        const std::vector<Row> rows = historyRows(r.one.read("HOPPING.TXT"));
        EXPECT_EQ(rows.size(), historyRows(r.plain.read("HOPPING.TXT")).size());
        for (const Row& row : rows) EXPECT_NE(row.energy, "NONE") << "quench " << row.quench;
        // The same Ar7+ minimum at the bottom.
        EXPECT_NEAR(lowestEnergy(r.one.read("MINIMA.TXT")), lowestEnergy(r.plain.read("MINIMA.TXT")), 1.0e-8);
        // Here no polish lowers an offspring by as much as the window, so the selection does
        // not see it: the same members, polished, at the same quenches; only offspring it
        // rejects go unfiled.
        if (std::string(method) == "population") {
            const std::vector<Row> plain = historyRows(r.plain.read("HOPPING.TXT"));
            for (std::size_t k = 0; k < rows.size() && k < plain.size(); ++k) {
                SCOPED_TRACE(rows[k].quench);
                EXPECT_EQ(rows[k].accepted, plain[k].accepted);
                EXPECT_EQ(rows[k].lowest, plain[k].lowest);
                if (rows[k].accepted == "T") {
                    EXPECT_EQ(rows[k].energy, plain[k].energy);
                }
            }
        }
    }
}

TEST(PopulationRun, AStalePopulationStartsAfreshAtTheSameQuenchOnAnyThreadCount) {
    // Ar7+'s population stops improving within a few generations: each time it has stood for
    // two, it is emptied and refilled from random starts, at quenches fixed by the filing order.
    const std::string keywords = "method population\npopulationSize 4\nmutationShare 0.2\n";
    WithAndWithout r;
    runWithAndWithout(r, keywords, "epochGenerations 2\n");
    if (::testing::Test::HasFatalFailure()) return;
    const std::string line = " POPULATION STARTED AFRESH AFTER QUENCH ";
    EXPECT_EQ(r.p.out.find(line), std::string::npos);
    std::vector<int> restarts;
    for (std::size_t at = r.a.out.find(line); at != std::string::npos; at = r.a.out.find(line, at + 1))
        restarts.push_back(std::stoi(r.a.out.substr(at + line.size(), 6)));
    ASSERT_GE(restarts.size(), 2u);
    // Each restart comes after a whole generation's offspring without a new lowest member;
    // its next quenches refill the population, so its lowest starts again from NONE or above.
    const std::vector<Row> rows = historyRows(r.one.read("HOPPING.TXT"));
    ASSERT_EQ(rows.size(), historyRows(r.plain.read("HOPPING.TXT")).size());
    for (int quench : restarts) {
        ASSERT_LT(quench, int(rows.size()));
        const Row& next = rows[std::size_t(quench)];
        EXPECT_EQ(next.accepted, "T") << "quench " << next.quench;
        EXPECT_TRUE(next.lowest == "NONE" || next.lowest == next.energy ||
                    std::stod(next.lowest) >= std::stod(rows[std::size_t(quench - 1)].lowest))
            << "quench " << next.quench;
    }
    // The catalog keeps what every epoch found: the same Ar7+ minimum at the bottom.
    EXPECT_NEAR(lowestEnergy(r.one.read("MINIMA.TXT")), lowestEnergy(r.plain.read("MINIMA.TXT")), 1.0e-8);
}

TEST(PopulationRun, ARestartReFilesTheCatalogAndAppendsToTheHistory) {
    const std::string keywords = "method population\npopulationSize 4\n";
    SettingsDir dir;
    writePopulationAr7(dir, keywords);
    ASSERT_EQ(runProgram("clusmin_ar", dir.path()).status, 0);
    const std::string before = dir.read("HOPPING.TXT");
    dir.write("darudiv.ini", "777\n3\n100\nF\n1\nMINIMA.TXT\n0.5\n");
    const ProgramResult again = runProgram("clusmin_ar", dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    const std::string after = dir.read("HOPPING.TXT");
    ASSERT_EQ(after.rfind(before, 0), 0u);
    const std::vector<Row> rows = historyRows(after);
    ASSERT_EQ(rows.size(), 2u * 3u * 13u);
    EXPECT_EQ(rows.back().quench, 2 * 39);
    EXPECT_EQ(rows.back().step, 13);
}

TEST(PopulationRun, MethodHoppingIsTheWalkWithoutTheLine) {
    SettingsDir plain, named;
    writePopulationAr7(plain, "");
    writePopulationAr7(named, "method hopping   the default\npopulationSize 7\nmutationShare 0.5\n");
    const ProgramResult a = runProgram("clusmin_ar", plain.path(), "--threads 2");
    const ProgramResult b = runProgram("clusmin_ar", named.path(), "--threads 2");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(plain.read("HOPPING.TXT"), named.read("HOPPING.TXT"));
    EXPECT_EQ(plain.read("MINIMA.TXT"), named.read("MINIMA.TXT"));
}

TEST(PopulationRun, BadKeywordLinesStopNamingFileAndLine) {
    struct Case { const char* lines; const char* message; };
    const Case cases[] = {
        {"method genetic\n", "hopping.ini, line 6: method must be hopping or population, found \"genetic\""},
        {"method\n", "hopping.ini, line 6: method needs a value"},
        {"method population\nmethod hopping\n", "hopping.ini, line 7: method is set twice"},
        {"populationSize 1\n", "hopping.ini, line 6: populationSize must be a whole number from 2 to 1000, found \"1\""},
        {"populationSize 2.5\n", "hopping.ini, line 6: populationSize must be a whole number from 2 to 1000, found \"2.5\""},
        {"mutationShare 1.5\n", "hopping.ini, line 6: mutationShare must be from 0 to 1"},
        {"mutationShare some\n", "hopping.ini, line 6: mutationShare needs a number, found \"some\""},
        {"epochGenerations -1\n", "hopping.ini, line 6: epochGenerations must be a whole number from 0 to 1000000, found \"-1\""},
        {"epochGenerations 2.5\n", "hopping.ini, line 6: epochGenerations must be a whole number from 0 to 1000000, found \"2.5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        SettingsDir dir;
        writePopulationAr7(dir, c.lines);
        const ProgramResult run = runProgram("clusmin_ar", dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(dir.exists("HOPPING.TXT"));
    }
}

}  // namespace
}  // namespace clusmin
