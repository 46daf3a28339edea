// Searches with the fast engine (engine.ini): the minima of the exact engine, converged and
// restartable catalogs, and bytes that do not depend on the thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalog/read_catalog.h"
#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "io/free_form_reader.h"
#include "surface/workspace.h"
#include "support/run_program.h"
#include "support/settings_dir.h"
#include "surface/fast_surface.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

using testing::ProgramResult;
using testing::runProgram;
using testing::SettingsDir;

constexpr const char* fastEngineFile = "1         engine: fast\n1.0E-6    forceTolerance\n2000\n1.0E-4\n";

// Xe7+ with spin-orbit coupling, 12 seeded probes.
void writeXe7(const SettingsDir& dir, int startMode = 0, int probes = 12) {
    dir.writeDefaults(7);
    dir.write("hamilton.ini", "F\nF\nT\nF\nF\n");
    dir.write("darudiv.ini", "4242\n" + std::to_string(probes) + "\n20\nF\n" + std::to_string(startMode) +
                                 "\nMINIMA.TXT\n0.5\n");
}

struct Catalog {
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
};

Catalog readMinima(const SettingsDir& dir, int atomCount) {
    FreeFormReader in;
    EXPECT_TRUE(openFreeForm(in, dir.path() / "MINIMA.TXT", "MINIMA.TXT"));
    Catalog c;
    const int count = readCatalog(in, atomCount, 100, c.records, c.finds);
    c.records.resize(std::size_t(count));
    c.finds.resize(std::size_t(count));
    return c;
}

std::vector<double> packed(const MINIMUM_TYPE& r, int n) {
    std::vector<double> v(std::size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        v[std::size_t(i)] = r.X[std::size_t(i)];
        v[std::size_t(n + i)] = r.Y[std::size_t(i)];
        v[std::size_t(2 * n + i)] = r.Z[std::size_t(i)];
    }
    return v;
}

// Xe+ with spin-orbit coupling, re-evaluated by LAPACK at every printed geometry: the largest
// gradient component below forceTolerance, the energy the exact engine's and the filed E0.
void expectConvergedAtPrintedGeometries(const Catalog& c, int atoms) {
    ModelSwitches so;
    so.spinOrbitSwitch = true;
    const ModelSettings model = makeModelSettings(xenonProfile(), atoms, so);
    Workspace ws = makeWorkspace(model);
    std::vector<double> g(std::size_t(3 * atoms));
    for (const MINIMUM_TYPE& r : c.records) {
        const std::vector<double> v = packed(r, atoms);
        const FastLevel level = fastEnergyGradient(model, ws, v, g);
        ASSERT_TRUE(level.ok);
        double maxForce = 0.0;
        for (double gi : g) maxForce = std::max(maxForce, std::fabs(gi));
        EXPECT_LT(maxForce, 1.0e-6);
        EXPECT_NEAR(stateEnergy(model, ws, v), level.energy, 1e-10);
        EXPECT_NEAR(r.E0, level.energy, 1e-11 * std::fabs(level.energy));   // E0 printed to 12 digits
    }
}

TEST(FastEngine, FindsTheMinimaOfTheExactEngineConvergedAtTheirPrintedGeometries) {
    SettingsDir exact, fast;
    writeXe7(exact);
    writeXe7(fast);
    fast.write("engine.ini", fastEngineFile);
    const ProgramResult exactRun = runProgram("clusmin_xe", exact.path());
    const ProgramResult fastRun = runProgram("clusmin_xe", fast.path());
    ASSERT_EQ(exactRun.status, 0) << exactRun.err;
    ASSERT_EQ(fastRun.status, 0) << fastRun.err;
    EXPECT_EQ(fastRun.out.rfind(" START OF COMPUTATION FOR CLUSTER Xe 7+\n"
                                " FAST ENGINE: ANALYTIC FORCES, LAPACK EIGENPAIRS, L-BFGS\n", 0), 0u);
    EXPECT_NE(fastRun.out.find("\n FAST ENGINE: 0 GRADIENTS TAKEN BY DIFFERENCES AT LEVEL CROSSINGS\n"),
              std::string::npos);

    const Catalog a = readMinima(exact, 7), b = readMinima(fast, 7);
    ASSERT_GE(a.records.size(), 1u);
    ASSERT_EQ(a.records.size(), b.records.size());
    // The exact engine stops short of the bottom; both see the same basins in the same order.
    for (std::size_t k = 0; k < a.records.size(); ++k) {
        EXPECT_NEAR(b.records[k].E0, a.records[k].E0, 1e-8) << "minimum " << k + 1;
        EXPECT_LE(b.records[k].E0, a.records[k].E0 + 1e-12) << "minimum " << k + 1;
        EXPECT_EQ(b.finds[k], a.finds[k]) << "minimum " << k + 1;
    }

    expectConvergedAtPrintedGeometries(b, 7);
}

// In a field along x the rotation about x is the only rigid rotation left: the fast engine
// projects it out and files the exact engine's minima, the lowest among them. The turns
// across the field are soft (Xe3+, linear along the field: 7e-7 hartree/bohr^2), so the exact
// engine stops short of the bottom, turned by up to 30 degrees (Xe3+: 7e-6 hartree higher);
// taking the six smallest Hessian magnitudes as rigid, it also files the odd point whose turn
// is slightly unstable.
TEST(FastEngine, FilesTheMinimaOfTheExactEngineInAField) {
    struct Case {
        int atoms;
        const char* box;
        int minimaAtLeast;
    };
    for (const Case& c : {Case{3, "7.0", 1}, Case{5, "8.0", 3}}) {
        SCOPED_TRACE(c.atoms);
        SettingsDir exact, fast;
        for (const SettingsDir* dir : {&exact, &fast}) {
            writeXe7(*dir, 0, 6);
            dir->write("global.ini", std::to_string(c.atoms) + "\n" + c.box + "\n");
            dir->write("hamilton.ini", "F\nF\nT\nF\nT\n");
            dir->write("extfield.ini", "1\n1.0E8\n");
        }
        fast.write("engine.ini", fastEngineFile);
        const ProgramResult exactRun = runProgram("clusmin_xe", exact.path());
        const ProgramResult fastRun = runProgram("clusmin_xe", fast.path());
        ASSERT_EQ(exactRun.status, 0) << exactRun.err;
        ASSERT_EQ(fastRun.status, 0) << fastRun.err;
        const Catalog a = readMinima(exact, c.atoms), b = readMinima(fast, c.atoms);
        ASSERT_GE(b.records.size(), std::size_t(c.minimaAtLeast));
        ASSERT_GE(a.records.size(), b.records.size());
        std::size_t next = 0;
        for (std::size_t k = 0; k < b.records.size(); ++k) {
            while (next < a.records.size() && std::fabs(a.records[next].E0 - b.records[k].E0) > 1e-5) ++next;
            ASSERT_LT(next, a.records.size()) << "fast minimum " << k + 1 << " is not among the exact ones";
            EXPECT_LE(b.records[k].E0, a.records[next].E0 + 1e-12) << "fast minimum " << k + 1;
            ++next;
        }
        EXPECT_NEAR(b.records[0].E0, a.records[0].E0, 1e-5);
    }
}

TEST(FastEngine, RestartReFilesEveryEntryAndThreadsDoNotChangeABit) {
    SettingsDir one, three;
    for (const SettingsDir* dir : {&one, &three}) {
        writeXe7(*dir);
        dir->write("engine.ini", fastEngineFile);
    }
    const ProgramResult a = runProgram("clusmin_xe", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_xe", three.path(), "--threads 3");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "MIN_002.TXT", "path.xyz"})
        EXPECT_EQ(one.read(file), three.read(file)) << file;

    const Catalog before = readMinima(one, 7);
    writeXe7(one, 1, 0);
    one.write("engine.ini", fastEngineFile);
    const ProgramResult again = runProgram("clusmin_xe", one.path());
    ASSERT_EQ(again.status, 0) << again.err;
    const Catalog after = readMinima(one, 7);
    ASSERT_EQ(after.records.size(), before.records.size());
    for (std::size_t k = 0; k < before.records.size(); ++k) {
        EXPECT_EQ(after.finds[k], before.finds[k]);
        EXPECT_NEAR(after.records[k].E0, before.records[k].E0, 1e-13);
    }
}

// At 24 atoms the minimizer and the Hessian solve warm-started from earlier vectors; the
// starts are the probe's own, so threads still change no bit, and the filed minima are as
// converged as LAPACK sees them.
TEST(FastEngine, WarmStartedSolvesGiveTheSameBytesForEveryThreadCountAndConvergedMinima) {
    SettingsDir one, four;
    for (const SettingsDir* dir : {&one, &four}) {
        dir->writeDefaults(24);
        dir->write("global.ini", "24\n11.5\n");
        dir->write("hamilton.ini", "F\nF\nT\nF\nF\n");
        dir->write("darudiv.ini", "777\n2\n20\nF\n0\nMINIMA.TXT\n0.5\n");
        dir->write("engine.ini", fastEngineFile);
    }
    const ProgramResult a = runProgram("clusmin_xe", one.path(), "--threads 1");
    const ProgramResult b = runProgram("clusmin_xe", four.path(), "--threads 4");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find(" L-BFGS:"), std::string::npos);
    EXPECT_EQ(a.out, b.out);
    for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "path.xyz"})
        EXPECT_EQ(one.read(file), four.read(file)) << file;

    const Catalog c = readMinima(one, 24);
    ASSERT_GE(c.records.size(), 1u);
    expectConvergedAtPrintedGeometries(c, 24);
}

TEST(FastEngine, SpectraSwitchAddsASpectrumBesideEveryMinimumAndChangesNothingElse) {
    for (const char* engine : {"0", "1"}) {
        SCOPED_TRACE(std::string("engine ") + engine);
        SettingsDir plain, spectra;
        for (const SettingsDir* dir : {&plain, &spectra}) {
            writeXe7(*dir, 0, 4);
            dir->write("global.ini", "4\n7.0\n");
        }
        plain.write("engine.ini", std::string(engine) + "\n1.0E-6\n2000\n1.0E-4\n");
        spectra.write("engine.ini", std::string(engine) + "\n1.0E-6\n2000\n1.0E-4\nT   spectraSwitch\n");
        const ProgramResult a = runProgram("clusmin_xe", plain.path());
        const ProgramResult b = runProgram("clusmin_xe", spectra.path());
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.out, b.out);
        for (const char* file : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "path.xyz"})
            EXPECT_EQ(plain.read(file), spectra.read(file)) << file;
        EXPECT_FALSE(plain.exists("SPECTRUM_001.TXT"));
        const int minima = int(readMinima(spectra, 4).records.size());
        ASSERT_GE(minima, 1);
        for (int k = 1; k <= minima + 1; ++k) {
            const std::string name = "SPECTRUM_00" + std::to_string(k) + ".TXT";
            EXPECT_EQ(spectra.exists(name), k <= minima) << name;
        }
        const std::string first = spectra.read("SPECTRUM_001.TXT");
        EXPECT_EQ(first.rfind(" PHOTOABSORPTION SPECTRUM OF MINIMUM   1 FOR Xe 4+ DIM + SO", 0), 0u);
        EXPECT_NE(first.find(" NUMBER OF TRANSITIONS    11\n"), std::string::npos);   // 12 Kramers pairs
    }
}

}  // namespace
}  // namespace clusmin
