// Walkers seeded from another size's catalog (hopping.ini, seedCatalog) end to end: Ar6+
// grown from an Ar5+ catalog and etched from an Ar7+ one reaches the Ar6+ multistart minimum
// at the first quench, with the same bytes for every thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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

void writeFastAr(const SettingsDir& dir, int n, int probes) {
    dir.writeDefaults(n);
    dir.write("global.ini", std::to_string(n) + "\n9.0\n");
    dir.write("darudiv.ini", "777\n" + std::to_string(probes) + "\n100\nF\n0\nMINIMA.TXT\n0.5\n");
    dir.write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
}

double lowestEnergy(const SettingsDir& dir, int n) {
    FreeFormReader in;
    EXPECT_TRUE(openFreeForm(in, dir.path() / "MINIMA.TXT", "MINIMA.TXT"));
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
    EXPECT_GE(readCatalog(in, n, 1000, records, finds), 1);
    return records.empty() ? 0.0 : records.front().E0;
}

// The lowest energy (eV, as printed) of the walkers' first quenches in HOPPING.TXT.
double lowestFirstQuench(const std::string& history) {
    double lowest = 1e300;
    std::istringstream lines(history);
    std::string line;
    for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int walker = 0, step = -1, quench = 0;
        std::string energy;
        words >> walker >> step >> quench >> energy;
        if (step == 0 && energy != "NONE") lowest = std::min(lowest, std::stod(energy));
    }
    return lowest;
}

TEST(NeighbourSeedingRun, Ar6FromAr5AndAr7CatalogsReachesTheMultistartMinimumAtOnce) {
    SettingsDir five, seven, six;
    writeFastAr(five, 5, 100);
    writeFastAr(seven, 7, 200);
    writeFastAr(six, 6, 100);
    for (const SettingsDir* dir : {&five, &seven, &six}) {
        const ProgramResult r = runProgram("clusmin_ar", dir->path(), "--threads 3");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const double multistart = lowestEnergy(six, 6);

    for (const SettingsDir* from : {&five, &seven}) {
        SCOPED_TRACE(from == &five ? "grown from Ar5+" : "etched from Ar7+");
        SettingsDir one, three;
        for (const SettingsDir* dir : {&one, &three}) {
            writeFastAr(*dir, 6, 3);
            dir->write("hopping.ini", "T\n4\n30.0\n1.0\n0.5\nseedCatalog ../" + from->path().filename().string() +
                                          "/MINIMA.TXT   the neighbour's catalog\n");
        }
        const ProgramResult a = runProgram("clusmin_ar", one.path(), "--threads 1");
        const ProgramResult b = runProgram("clusmin_ar", three.path(), "--threads 3");
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.out, b.out);
        for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "HOPPING.TXT"})
            EXPECT_EQ(one.read(file), three.read(file)) << file;
        EXPECT_NEAR(lowestFirstQuench(one.read("HOPPING.TXT")), multistart * 27.21, 1e-5);
        EXPECT_NEAR(lowestEnergy(one, 6), multistart, 1e-8);
    }

    // A seed catalog that is not there stops the run before any quench, naming it.
    SettingsDir missing;
    writeFastAr(missing, 6, 3);
    missing.write("hopping.ini", "T\n4\n30.0\n1.0\n0.5\nseedCatalog NOWHERE.TXT\n");
    const ProgramResult r = runProgram("clusmin_ar", missing.path(), "--threads 2");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("NOWHERE.TXT: cannot open the seed catalog (hopping.ini, seedCatalog)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(" WALKER "), std::string::npos);
}

}  // namespace
}  // namespace clusmin
