/*
 * Checks that the settings files are read in a fixed order, each value reaching its setting, and
 * that a bad file stops the run with a message naming it. A test writes small files into a
 * temporary folder, runs an initialization or a read function on a SettingsChain, and looks at the
 * settings, filesRead, the done flags, the console text or the RunStopped message. pathInit runs
 * the other stages it needs, and a finished stage is not read again, so a new reading needs a new
 * chain. The search, engine and hopping readers stand apart: each call reads its file afresh.
 */
#include "config/init_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/model_switch_list.h"
#include "elements/element_profile.h"
#include "io/run_stop.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

using testing::SettingsDir;

// Gives each test a folder with default files and a xenon chain whose console output is caught in
// a string. The chain holds plain pointers to the profile and to the console, so both must outlive
// it. The defaults contain gradmtd.ini but not extfield.ini, engine.ini or hopping.ini, and
// several tests rely on their absence.
struct InitFixture : ::testing::Test {
    SettingsDir dir;
    SettingsChain ctx;
    std::ostringstream console;

    InitFixture() {
        dir.writeDefaults();
        ctx.settings.workDir = dir.path();
        ctx.settings.model.profile = &xenonProfile();
        ctx.console = &console;
    }

    std::string stopMessage() {
        try {
            pathInit(ctx);
        } catch (const RunStopped& stop) {
            return stop.what();
        }
        return "";
    }
};

// The settings of ModelSwitches are read where their list says: each one in turn set to
// another value in its file and line changes that setting and no other.
TEST_F(InitFixture, EveryListedModelSettingIsReadFromItsFileAndLine) {
    // Writes a value the way its file expects it: T or F for a switch, otherwise a number.
    // Seventeen significant digits bring a double back exactly, and a whole number such as 1 comes
    // out as plain "1", which also suits integer settings.
    const auto text = [](const ModelSwitchEntry& e, double value) {
        if (std::holds_alternative<bool ModelSwitches::*>(e.member)) return std::string(value != 0.0 ? "T" : "F");
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return std::string(buffer);
    };
    ModelSwitches base;
    base.externalFieldSwitch = true;   // so that extfield.ini is read
    for (const ModelSwitchEntry& changed : modelSwitchList()) {
        SCOPED_TRACE(changed.name);
        ModelSwitches expected = base;
        // Picks a value that differs from the base: 0 if the setting already has its onValue,
        // otherwise the onValue.
        const double other = switchValue(base, changed) == changed.onValue ? 0.0 : changed.onValue;
        setSwitchValue(expected, changed, other);
        std::map<std::string, std::map<int, std::string>> files;
        for (const ModelSwitchEntry& e : modelSwitchList()) files[e.file][e.line] = text(e, switchValue(expected, e));
        for (const auto& [file, lines] : files) {
            std::string body;
            for (const auto& [line, value] : lines) body += value + "\n";
            dir.write(file, body);
        }
        // A new chain for each changed setting, because a chain that has run its Hamiltonian stage
        // would not read the files again.
        SettingsChain chain = makeSettingsChain(dir.path(), xenonProfile(), nullptr);
        hamiltonianInit(chain);
        for (const ModelSwitchEntry& e : modelSwitchList()) {
            // When the changed setting is the field switch itself, the field is off and
            // extfield.ini is not read, so its values cannot be expected in the chain.
            if (!expected.externalFieldSwitch && std::string(e.file) == "extfield.ini") continue;
            // Compares the whole list, not just the changed entry, so a value that ends up in a
            // second setting is noticed too.
            EXPECT_EQ(switchValue(chain.settings.model.switches, e), switchValue(expected, e)) << e.name;
        }
    }
}

TEST_F(InitFixture, ReadsTheSettingsFilesOnceInTheFixedOrder) {
    // The third line turns spin-orbit coupling on. The fifth turns the external field on, which is
    // why extfield.ini must exist here.
    dir.write("hamilton.ini", "F\nF\nT\nF\nT\n");
    dir.write("extfield.ini", "1\n1.0e9\n");
    pathInit(ctx);
    const std::vector<std::string> expected{"gradmtd.ini", "global.ini",   "triatom.ini", "hamilton.ini",
                                            "extfield.ini", "pes.ini", "path.ini"};
    // The order matters as well as the set: gradmtd.ini comes first, and extfield.ini directly
    // follows the file that asks for it.
    EXPECT_EQ(ctx.filesRead, expected);
    EXPECT_EQ(ctx.settings.model.atomCount, 3);
    // Six states per atom: 6 x 3 = 18.
    EXPECT_EQ(basisSize(ctx.settings.model), 18);
    EXPECT_TRUE(ctx.settings.model.switches.spinOrbitSwitch);
    EXPECT_EQ(ctx.settings.model.switches.fieldCode, 1);
    EXPECT_EQ(ctx.settings.model.switches.fieldStrength, 1.0e9);
    EXPECT_EQ(console.str(), "");

    // A second call of any initialization reads nothing.
    pathInit(ctx);
    clusterStateInit(ctx);
    hamiltonianInit(ctx);
    surfaceInit(ctx);
    gradientMethodInit(ctx);
    minimumTypeInit(ctx);
    // filesRead grows with each file read, so an unchanged size of seven shows that none of the
    // six calls opened a file.
    EXPECT_EQ(ctx.filesRead.size(), expected.size());
}

TEST_F(InitFixture, ExtfieldIsReadOnlyWhenTheFieldIsOn) {
    pathInit(ctx);
    for (const auto& name : ctx.filesRead) EXPECT_NE(name, "extfield.ini");

    // The fixture's chain has finished its stages, so the changed hamilton.ini needs a second one.
    SettingsChain second;
    second.settings.workDir = dir.path();
    second.settings.model.profile = &xenonProfile();
    second.console = &console;
    dir.write("hamilton.ini", "F\nF\nF\nF\nT\n");
    try {
        pathInit(second);
        FAIL() << "a missing extfield.ini must stop the run";
    } catch (const RunStopped& stop) {
        EXPECT_NE(std::string(stop.what()).find("extfield.ini"), std::string::npos) << stop.what();
    }
    // The flag must stay false after a stop, so that a stage broken off halfway does not count as
    // done.
    EXPECT_FALSE(second.done.hamiltonian);
}

TEST_F(InitFixture, MissingGradmtdUsesTheWidenedDefaultsAndSaysSoOnce) {
    dir.remove("gradmtd.ini");
    pathInit(ctx);
    // A further call must not repeat the note; the comparison below expects it exactly once.
    gradientMethodInit(ctx);
    EXPECT_EQ(console.str(), " File 'gradmtd.ini' not used!\n");
    const GradientMethodSettings& g = ctx.settings.gradientMethod;
    EXPECT_EQ(g.method, 1);
    EXPECT_FALSE(g.printProgress);
    // The default is a single-precision number widened to double, which is not the same as the
    // double 0.128. The comparison is exact, so writing 0.128 here would fail.
    EXPECT_EQ(g.initialStep, double(0.128f));
    EXPECT_EQ(g.minimumStep, double(5.0e-4f));
    EXPECT_EQ(g.differenceStep, double(5.0e-5f));
}

TEST_F(InitFixture, GradmtdValuesAreTakenAsWritten) {
    // Text after a value is ignored, and the exponent may be written with D: 1.0D-4 is read as
    // 1.0e-4. Values from the file are full doubles, unlike the widened defaults.
    dir.write("gradmtd.ini", "0   ! steepest descent\nF\n0.2\n0.001\n1.0D-4\n");
    pathInit(ctx);
    const GradientMethodSettings& g = ctx.settings.gradientMethod;
    EXPECT_EQ(g.method, 0);
    EXPECT_EQ(g.initialStep, 0.2);
    EXPECT_EQ(g.minimumStep, 0.001);
    EXPECT_EQ(g.differenceStep, 1.0e-4);
}

TEST_F(InitFixture, TheFirstBrokenFileInReadingOrderWins) {
    struct Case {
        const char* file;
        const char* content;   // nullptr removes the file
    };
    // Each case breaks its file and every file after it; the message must name the first.
    const std::vector<Case> order{{"global.ini", "x\n"}, {"triatom.ini", nullptr}, {"hamilton.ini", "F\nF\n"},
                                  {"pes.ini", "1\nmaybe\n"}, {"path.ini", nullptr}};
    // With first = 1, for example, global.ini stays good while triatom.ini, hamilton.ini, pes.ini
    // and path.ini are all broken, and the message must begin with triatom.ini. Reading the files
    // in another order would name a later one.
    for (std::size_t first = 0; first < order.size(); ++first) {
        SettingsDir broken;
        broken.writeDefaults();
        for (std::size_t k = first; k < order.size(); ++k) {
            // Covers both kinds of damage: a file with bad or too few lines, and a file that is
            // not there.
            if (order[k].content) {
                broken.write(order[k].file, order[k].content);
            } else {
                broken.remove(order[k].file);
            }
        }
        SettingsChain run;
        run.settings.workDir = broken.path();
        run.settings.model.profile = &xenonProfile();
        std::ostringstream out;
        run.console = &out;
        try {
            pathInit(run);
            ADD_FAILURE() << "no stop for " << order[first].file;
        } catch (const RunStopped& stop) {
            EXPECT_EQ(std::string(stop.what()).rfind(order[first].file, 0), 0u) << stop.what();
        }
        EXPECT_FALSE(run.done.path);
    }
}

TEST_F(InitFixture, AtomCountIsCheckedAgainstTheRecordCapacity) {
    // The largest count a record can hold must still pass; one more, below, must stop.
    dir.write("global.ini", "50\n20.0\n");
    pathInit(ctx);
    EXPECT_TRUE(ctx.done.minimumType);

    SettingsChain big;
    big.settings.workDir = dir.path();
    big.settings.model.profile = &xenonProfile();
    std::ostringstream out;
    big.console = &out;
    dir.write("global.ini", "51\n20.0\n");
    try {
        pathInit(big);
        FAIL();
    } catch (const RunStopped& stop) {
        EXPECT_STREQ(stop.what(),
                     "NUMBER OF ATOMS EXCEEDS DIMENSION OF THE MINIMUM_TYPE!\n"
                     "global.ini, line 1: the number of atoms must be 1..50, found 51");
    }
    // The two numbers go to the console in addition to the stop message, each right-aligned in 13
    // columns.
    EXPECT_EQ(out.str(), " NN =           51  MINIMUM_TYPE_NN =           50\n");
    // Neither the failed stage nor the path stage that depends on it may be marked as done.
    EXPECT_FALSE(big.done.minimumType);
    EXPECT_FALSE(big.done.path);

    // A count whose basis size would not fit an int still reaches the same check.
    SettingsChain huge;
    huge.settings.workDir = dir.path();
    huge.settings.model.profile = &xenonProfile();
    std::ostringstream hugeOut;
    huge.console = &hugeOut;
    // Six states for each of 400000000 atoms would be 2400000000, above the int limit of
    // 2147483647. The atom count must therefore be checked before such a product can do harm.
    dir.write("global.ini", "400000000\n20.0\n");
    EXPECT_THROW(pathInit(huge), RunStopped);
    EXPECT_EQ(hugeOut.str(), " NN =    400000000  MINIMUM_TYPE_NN =           50\n");
}

TEST_F(InitFixture, RejectsValuesOutsideTheModel) {
    struct Case {
        const char* file;
        const char* content;
        const char* hamilton;
    };
    // The default cluster has three atoms, so the state in pes.ini must lie in 1..18, and 19 and 0
    // are the nearest wrong values. The two triatom.ini cases also set the second line of
    // hamilton.ini to T, because the order is checked only while the three-body term is on.
    const Case cases[] = {
        {"global.ini", "0\n7.0\n", "F\nF\nF\nF\nF\n"},
        {"pes.ini", "19\nF\nF\n", "F\nF\nF\nF\nF\n"},   // 6N = 18 states for Xe3+
        {"pes.ini", "0\nF\nF\n", "F\nF\nF\nF\nF\n"},
        {"triatom.ini", "F\n6\n", "F\nT\nF\nF\nF\n"},   // xenon knows orders 1..5
        {"triatom.ini", "F\n0\n", "F\nT\nF\nF\nF\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.content);
        SettingsDir d;
        d.writeDefaults();
        d.write(c.file, c.content);
        d.write("hamilton.ini", c.hamilton);
        SettingsChain run;
        run.settings.workDir = d.path();
        run.settings.model.profile = &xenonProfile();
        std::ostringstream out;
        run.console = &out;
        try {
            pathInit(run);
            ADD_FAILURE() << "accepted";
        } catch (const RunStopped& stop) {
            // The message must begin with the name of the file that holds the bad value, even
            // though hamilton.ini was written specially for the case.
            EXPECT_EQ(std::string(stop.what()).rfind(c.file, 0), 0u) << stop.what();
        }
    }
}

TEST_F(InitFixture, ThreeBodyOrderIsFreeWhileTheTermIsOffAndBoundedByTheGas) {
    // Order 9 is beyond what xenon knows, but the term is off by default, so the value is stored
    // unchecked.
    dir.write("triatom.ini", "T\n9\n");
    pathInit(ctx);
    EXPECT_EQ(ctx.settings.model.switches.threeBodyOrder, 9);

    SettingsDir d;
    d.writeDefaults();
    d.write("hamilton.ini", "F\nT\nF\nF\nF\n");
    // Order 4 tells the gases apart: xenon accepts 1 to 5, while krypton must refuse it. Both
    // chains read the same folder, so the profile alone makes the difference.
    d.write("triatom.ini", "F\n4\n");
    SettingsChain krypton;
    krypton.settings.workDir = d.path();
    krypton.settings.model.profile = &kryptonProfile();
    std::ostringstream out;
    krypton.console = &out;
    EXPECT_THROW(pathInit(krypton), RunStopped);
    SettingsChain xenon;
    xenon.settings.workDir = d.path();
    xenon.settings.model.profile = &xenonProfile();
    xenon.console = &out;
    EXPECT_NO_THROW(pathInit(xenon));
}

TEST_F(InitFixture, SearchSettingsReadValuesCommentsAndTexts) {
    // Covers the accepted spellings: a comment after a number, .TRUE. for a switch, a quoted text
    // containing a blank, and a D exponent.
    dir.write("darudiv.ini",
              "-1\n12345   probes, a comment\n100\n.TRUE.\n2\n'my minima.txt'\n0.5D0\n");
    readSearchSettings(ctx);
    const SearchSettings& s = ctx.settings.search;
    EXPECT_EQ(s.seed, -1);
    EXPECT_EQ(s.probeCount, 12345);
    EXPECT_EQ(s.catalogCapacity, 100);
    EXPECT_TRUE(s.announceProbes);
    EXPECT_EQ(s.startMode, 2);
    // The name is padded with blanks to 20 characters: 13 from the file and 7 added. Code that
    // opens the file has to allow for them.
    EXPECT_EQ(s.sourceFile, "my minima.txt       ");
    EXPECT_EQ(s.perturbationAmplitude, 0.5);

    // Without quotes the text ends at the first blank, so only "my" is kept, followed by 18
    // blanks.
    dir.write("darudiv.ini", "0\n1\n1\nF\n0\nmy minima.txt\n0.5\n");
    readSearchSettings(ctx);
    EXPECT_EQ(ctx.settings.search.sourceFile, "my                  ");
    // A name longer than 20 characters is cut without a stop; here the first 20 remain.
    dir.write("darudiv.ini", "0\n1\n1\nF\n0\nA_NAME_LONGER_THAN_TWENTY.TXT\n0.5\n");
    readSearchSettings(ctx);
    EXPECT_EQ(ctx.settings.search.sourceFile, "A_NAME_LONGER_THAN_T");
}

TEST_F(InitFixture, SearchSettingsStopOnMissingRecordsAndUnknownStartModes) {
    // In turn: the last two lines are missing, the start mode 3 is unknown, and the probe count
    // 1.5 is not a whole number.
    const char* broken[] = {"0\n1\n1\nF\n0\n", "0\n1\n1\nF\n3\nMINIMA.TXT\n0.5\n", "0\n1.5\n1\nF\n0\nM\n0.5\n"};
    for (const char* content : broken) {
        SCOPED_TRACE(content);
        dir.write("darudiv.ini", content);
        try {
            readSearchSettings(ctx);
            ADD_FAILURE() << "accepted";
        } catch (const RunStopped& stop) {
            EXPECT_EQ(std::string(stop.what()).rfind("darudiv.ini", 0), 0u) << stop.what();
        }
    }
    // Unlike engine.ini and hopping.ini, this file is required, so its absence stops the run.
    dir.remove("darudiv.ini");
    EXPECT_THROW(readSearchSettings(ctx), RunStopped);
}

TEST_F(InitFixture, EngineSettingsAreOptionalAndReadAsWritten) {
    // Without engine.ini the defaults hold, which do not select the fast engine. filesRead stays
    // empty, so the reader neither records a missing file nor runs the rest of the chain.
    readEngineSettings(ctx);
    EXPECT_FALSE(fastEngine(ctx.settings.engine));
    EXPECT_EQ(ctx.filesRead.size(), 0u);

    dir.write("engine.ini", "1   engine\n2.5E-7\n300\n2.0E-4\n");
    readEngineSettings(ctx);
    const EngineSettings& e = ctx.settings.engine;
    EXPECT_TRUE(fastEngine(e));
    EXPECT_EQ(e.forceTolerance, 2.5e-7);
    EXPECT_EQ(e.maxIterations, 300);
    EXPECT_EQ(e.hessianStep, 2.0e-4);
    EXPECT_FALSE(e.spectraSwitch);   // the optional fifth line
    EXPECT_EQ(ctx.filesRead.back(), "engine.ini");

    // The fifth line turns the spectra on; the empty line after it must do no harm.
    dir.write("engine.ini", "1\n1e-6\n10\n1e-4\nT  spectra\n\n");
    readEngineSettings(ctx);
    EXPECT_TRUE(ctx.settings.engine.spectraSwitch);
}

TEST_F(InitFixture, EngineSettingsStopNamingFileAndLine) {
    struct Case {
        const char* content;
        const char* message;
    };
    // Each case breaks one line and leaves those before it good. The expected texts are beginnings
    // of messages, so the case with a missing line fixes only the file name. Numbers appear in
    // their shortest form: -1e-4 is reported as -0.0001.
    const Case cases[] = {
        {"2\n1e-6\n10\n1e-4\n", "engine.ini, line 1: engine must be 0 or 1, found 2"},
        {"1\n0\n10\n1e-4\n", "engine.ini, line 2: forceTolerance must be positive, found 0"},
        {"1\n1e-6\n0\n1e-4\n", "engine.ini, line 3: maxIterations must be at least 1, found 0"},
        {"1\n1e-6\n10\n-1e-4\n", "engine.ini, line 4: hessianStep must be positive, found -0.0001"},
        {"1\n1e-6\n10\n", "engine.ini"},                    // a required line missing
        {"1\n1e-6\n10\n1e-4\nmaybe\n", "engine.ini, line 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        dir.write("engine.ini", c.content);
        try {
            readEngineSettings(ctx);
            ADD_FAILURE() << "accepted";
        } catch (const RunStopped& stop) {
            EXPECT_EQ(std::string(stop.what()).rfind(c.message, 0), 0u) << stop.what();
        }
    }
}

TEST_F(InitFixture, HoppingSettingsAreOptionalAndStopNamingFileAndLine) {
    readHoppingSettings(ctx);
    EXPECT_FALSE(ctx.settings.hopping.hoppingSwitch);
    dir.write("hopping.ini", "T\n300\n25.0   K\n0.8\n0.4\n");
    readHoppingSettings(ctx);
    // A reference into the chain, so h shows the result of each later reading without being
    // fetched again.
    const HoppingSettings& h = ctx.settings.hopping;
    EXPECT_TRUE(h.hoppingSwitch);
    EXPECT_EQ(h.stepsPerWalker, 300);
    EXPECT_EQ(h.temperature, 25.0);
    EXPECT_EQ(h.stepSize, 0.8);
    EXPECT_EQ(h.acceptanceTarget, 0.4);
    // Without move lines the first two moves share all the weight, 0.25 and 0.75, and the other
    // five are off.
    EXPECT_EQ(h.moveShares, (std::array<double, hoppingMoveCount>{0.25, 0.75, 0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(h.quenchMemory, 8);

    // Keyword lines after the five values, each with a comment; a move line sets only its share.
    dir.write("hopping.ini", "T\n300\n25.0\n0.8\n0.4\ncoreMove 0.1   the hole hops\n\n"
                             "lowestMove 2.5E-2\nlbfgsMemory 16  pairs\nquenchTolerance 1.0D-5\nhessianDifferences forward\n"
                             "preRelax neutral\nfileWindow 0.1\nquenchResidual 1.0E-7\nquenchGuards 1\n"
                             "twistMove 0.3\ncoreTurnMove 0.05\n");
    readHoppingSettings(ctx);
    // Each move line replaces one entry and leaves the rest alone, with no rescaling: the shares
    // now add up to 1.475, not to 1.
    EXPECT_EQ(h.moveShares, (std::array<double, hoppingMoveCount>{0.25, 0.75, 0.1, 0.0, 0.025, 0.3, 0.05}));
    EXPECT_EQ(h.quenchMemory, 16);
    EXPECT_EQ(h.quenchTolerance, 1.0e-5);
    EXPECT_EQ(h.hessian, StationaryHessian::forward);
    EXPECT_EQ(h.preRelax, PreRelax::neutral);
    EXPECT_EQ(h.fileWindow, 0.1);
    EXPECT_EQ(h.quenchResidual, 1.0e-7);
    EXPECT_EQ(h.quenchGuards, 1);
    EXPECT_FALSE(h.kramersPairs);
    // The previous file set quenchGuards to 1, which kramersPairs cannot go with. This file does
    // not mention it, so the earlier value must not carry over into the check.
    dir.write("hopping.ini", "T\n300\n25.0\n0.8\n0.4\nquenchTolerance 1.0E-5\nkramersPairs T  one vector a pair\n");
    readHoppingSettings(ctx);
    EXPECT_TRUE(h.kramersPairs);
    // The newer spelling of the same setting, which also names the analytic Hessian.
    for (const auto& [word, method] : {std::pair{"central", StationaryHessian::central},
                                       std::pair{"forward", StationaryHessian::forward},
                                       std::pair{"analytic", StationaryHessian::analytic}}) {
        dir.write("hopping.ini", std::string("T\n300\n25.0\n0.8\n0.4\nhessian ") + word + "  sum over states\n");
        readHoppingSettings(ctx);
        EXPECT_EQ(h.hessian, method) << word;
    }
    // The word in the file is "auto", while the enumerator is called automatic.
    for (const auto& [word, surface] : {std::pair{"none", PreRelax::none}, std::pair{"neutral", PreRelax::neutral},
                                        std::pair{"spinFree", PreRelax::spinFree}, std::pair{"auto", PreRelax::automatic}}) {
        dir.write("hopping.ini", std::string("T\n300\n25.0\n0.8\n0.4\npreRelax ") + word + "\n");
        readHoppingSettings(ctx);
        EXPECT_EQ(h.preRelax, surface) << word;
    }
    for (const auto& [word, lattice] : {std::pair{"none", StartLattice::none}, std::pair{"icosahedral", StartLattice::icosahedral}}) {
        dir.write("hopping.ini", std::string("T\n300\n25.0\n0.8\n0.4\nstartLattice ") + word + "\n");
        readHoppingSettings(ctx);
        EXPECT_EQ(h.startLattice, lattice) << word;
    }
    // Back to the defaults, so the refused files below do not start from values left by the
    // accepted ones. The reference h stays valid, because the object is assigned, not replaced.
    ctx.settings.hopping = HoppingSettings{};

    struct Case {
        const char* content;
        const char* message;
    };
    const Case cases[] = {
        {"T\n-1\n25\n0.8\n0.4\n", "hopping.ini, line 2: stepsPerWalker must not be negative, found -1"},
        {"T\n10\n0\n0.8\n0.4\n", "hopping.ini, line 3: temperature must be positive, found 0"},
        {"T\n10\n25\n0\n0.4\n", "hopping.ini, line 4: stepSize must be positive, found 0"},
        {"T\n10\n25\n0.8\n1\n", "hopping.ini, line 5: acceptanceTarget must be at least 0 and below 1, found 1"},
        {"yes\n10\n25\n0.8\n0.4\n", "hopping.ini, line 1"},
        {"T\n10\n25\n0.8\n", "hopping.ini"},
        {"T\n10\n25\n0.8\n0.4\ncoreMove\n", "hopping.ini, line 6: coreMove needs a value"},
        {"T\n10\n25\n0.8\n0.4\nholeMove 0.1\n", "hopping.ini, line 6: unknown setting \"holeMove\""},
        {"T\n10\n25\n0.8\n0.4\ncoreMove 0.1\n\ncoreMove 0.2\n", "hopping.ini, line 8: coreMove is set twice"},
        {"T\n10\n25\n0.8\n0.4\ncoreMove x\n", "hopping.ini, line 6: coreMove needs a number, found \"x\""},
        {"T\n10\n25\n0.8\n0.4\nsurfaceMove -1\n", "hopping.ini, line 6: surfaceMove must be from 0 to"},
        {"T\n10\n25\n0.8\n0.4\nlbfgsMemory 0\n", "hopping.ini, line 6: lbfgsMemory must be a whole number"},
        {"T\n10\n25\n0.8\n0.4\nhessianDifferences backward\n", "hopping.ini, line 6: hessianDifferences must be"},
        {"T\n10\n25\n0.8\n0.4\nfileWindow 0.2\n", "hopping.ini, line 6: fileWindow needs quenchTolerance: only a loose quench can skip its polish"},
        {"T\n10\n25\n0.8\n0.4\nquenchResidual 1.0E-7\n",
         "hopping.ini, line 6: quenchResidual needs quenchTolerance: it loosens only a loose quench's solves"},
        {"T\n10\n25\n0.8\n0.4\nquenchTolerance 1.0E-5\nquenchResidual 2.0E-5\n",
         "hopping.ini, line 7: quenchResidual must not exceed quenchTolerance"},
        {"T\n10\n25\n0.8\n0.4\nquenchResidual 0.1\n", "hopping.ini, line 6: quenchResidual must be from 0 to"},
        {"T\n10\n25\n0.8\n0.4\nquenchGuards 1\n",
         "hopping.ini, line 6: quenchGuards needs quenchTolerance: it changes only a loose quench's solves"},
        {"T\n10\n25\n0.8\n0.4\nquenchTolerance 1.0E-5\nquenchGuards 3\n",
         "hopping.ini, line 7: quenchGuards must be 1 or 2, found \"3\""},
        {"T\n10\n25\n0.8\n0.4\nkramersPairs T\n",
         "hopping.ini, line 6: kramersPairs needs quenchTolerance: it changes only a loose quench's solves"},
        {"T\n10\n25\n0.8\n0.4\nquenchTolerance 1.0E-5\nquenchGuards 1\nkramersPairs T\n",
         "hopping.ini, line 8: kramersPairs keeps a whole guard pair: it cannot go with quenchGuards 1"},
        {"T\n10\n25\n0.8\n0.4\nquenchTolerance 1.0E-5\nkramersPairs yes\n",
         "hopping.ini, line 7: kramersPairs must be T or F"},
        {"T\n10\n25\n0.8\n0.4\npreRelax lj\n", "hopping.ini, line 6: preRelax must be neutral, spinFree, auto or none, found \"lj\""},
        {"T\n10\n25\n0.8\n0.4\nstartLattice fcc\n", "hopping.ini, line 6: startLattice must be icosahedral or none, found \"fcc\""},
        {"T\n10\n25\n0.8\n0.4\nhessianDifferences analytic\n", "hopping.ini, line 6: hessianDifferences must be"},
        {"T\n10\n25\n0.8\n0.4\nhessian exact\n",
         "hopping.ini, line 6: hessian must be central, forward or analytic, found \"exact\""},
        {"T\n10\n25\n0.8\n0.4\nhessian analytic\nhessian forward\n", "hopping.ini, line 7: hessian is set twice"},
        {"T\n10\n25\n0.8\n0.4\nhessianDifferences forward\nhessian analytic\n",
         "hopping.ini, line 7: hessian and hessianDifferences are the same setting; give one of them"},
        {"T\n10\n25\n0.8\n0.4\nhessian analytic\nhessianDifferences forward\n",
         "hopping.ini, line 7: hessianDifferences and hessian are the same setting; give one of them"},
        {"T\n10\n25\n0.8\n0.4\nreseatMove 0\ndisplaceMove 0\n", "hopping.ini, line 7: the move shares add up to zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        dir.write("hopping.ini", c.content);
        try {
            readHoppingSettings(ctx);
            ADD_FAILURE() << "accepted";
        } catch (const RunStopped& stop) {
            // Only the beginning must match, so texts such as "must be from 0 to" leave the upper
            // limit open, and a change of that limit does not break the test.
            EXPECT_EQ(std::string(stop.what()).rfind(c.message, 0), 0u) << stop.what();
        }
    }
}

}  // namespace
}  // namespace clusmin
