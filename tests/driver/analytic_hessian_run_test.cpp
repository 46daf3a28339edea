// hopping.ini "hessian analytic" end to end: the catalog and every decision of forward
// differences, and the same bytes on any thread count.

#include <gtest/gtest.h>

#include <cstdio>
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

// Xe8+ with spin-orbit coupling on the fast engine, 3 walkers of 25 steps, loose quenches.
void writeHoppingXe8(const SettingsDir& dir, const std::string& hessianLine) {
    dir.writeDefaults(8);
    dir.write("hamilton.ini", "F\nF\nT\nF\nF\n");
    dir.write("darudiv.ini", "4242\n3\n100\nF\n0\nMINIMA.TXT\n0.5\n");
    dir.write("engine.ini", "1\n1.0E-6\n2000\n1.0E-4\n");
    dir.write("hopping.ini", "T\n25\n30.0\n1.0\n0.5\nlbfgsMemory 16\nquenchTolerance 1.0E-4\n" + hessianLine);
}

// The numbers after the eigenvalue header of a MIN_XXX.TXT.
std::vector<double> hessianOf(const std::string& text) {
    std::vector<double> values;
    const std::size_t at = text.find(" EIGENVALUES OF HESSIAN");
    if (at == std::string::npos) return values;
    std::istringstream in(text.substr(at));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    int k = 0;
    double value = 0.0;
    while (in >> k >> value) values.push_back(value);
    return values;
}

TEST(AnalyticHessianRun, FilesWhatForwardDifferencesFileOnAnyThreadCount) {
    SettingsDir forward, one, four;
    writeHoppingXe8(forward, "hessianDifferences forward\n");
    writeHoppingXe8(one, "hessian analytic\n");
    writeHoppingXe8(four, "hessian analytic\n");
    const ProgramResult f = runProgram("clusmin_xe", forward.path(), "--threads 4");
    const ProgramResult a = runProgram("clusmin_xe", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_xe", four.path(), "--threads 4");
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "MIN_005.TXT", "HOPPING.TXT"})
        EXPECT_EQ(one.read(file), four.read(file)) << file;

    // The same entries, energies and decisions; only the eigenvalues move, by forward
    // differences' error of order the step.
    EXPECT_EQ(a.out, f.out);
    EXPECT_EQ(one.read("MINIMA.TXT"), forward.read("MINIMA.TXT"));
    EXPECT_EQ(one.read("HOPPING.TXT"), forward.read("HOPPING.TXT"));
    int entries = 0;
    for (; entries < 100; ++entries) {
        char name[16];
        std::snprintf(name, sizeof name, "MIN_%03d.TXT", entries + 1);
        if (!forward.exists(name)) break;
        SCOPED_TRACE(name);
        const std::vector<double> exact = hessianOf(one.read(name)), differences = hessianOf(forward.read(name));
        ASSERT_EQ(exact.size(), 24u);
        ASSERT_EQ(differences.size(), exact.size());
        for (std::size_t k = 0; k < exact.size(); ++k) EXPECT_NEAR(exact[k], differences[k], 2e-6) << k;
    }
    EXPECT_GE(entries, 3);
}

TEST(AnalyticHessianRun, BothSpellingsOfTheSettingOnOneFileStop) {
    SettingsDir dir;
    writeHoppingXe8(dir, "hessian analytic\nhessianDifferences forward\n");
    const ProgramResult run = runProgram("clusmin_xe", dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("hopping.ini, line 9: hessianDifferences and hessian are the same setting; give one of them"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace clusmin
