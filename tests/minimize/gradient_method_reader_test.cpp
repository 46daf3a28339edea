/*
 * Tests reading the five gradient-method values from gradmtd.ini. Each test writes a text into its
 * own folder through the fixture, or leaves the file out, and passes the path with a settings
 * object to readGradientMethodSettings. A file that is read gives true, a missing one gives false,
 * and bad content throws RunStopped.
 */
#include "minimize/gradient_method_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "io/run_stop.h"

namespace clusmin {
namespace {

// A fresh folder per test that holds at most one gradmtd.ini.
class GradientMethodFile : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep tests that run at the same time apart. The folder is
        // emptied first because process ids are reused and an aborted run may have left files
        // behind.
        dir = std::filesystem::temp_directory_path() /
              (std::string("clusmin_minimize_") + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& text) const {
        const auto path = dir / "gradmtd.ini";
        // Opening truncates the file, so a loop can call this repeatedly, and the stream is closed
        // before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir;
};

TEST_F(GradientMethodFile, ReadsTheFiveValuesInOrder) {
    GradientMethodSettings s;
    ASSERT_TRUE(readGradientMethodSettings(write("0\nF\n0.2\n0.001\n1.0e-4\n"), s));
    EXPECT_EQ(s.method, 0);
    EXPECT_FALSE(s.printProgress);
    EXPECT_EQ(s.initialStep, 0.2);
    EXPECT_EQ(s.minimumStep, 0.001);
    EXPECT_EQ(s.differenceStep, 1.0e-4);
}

TEST_F(GradientMethodFile, IgnoresCommentsAfterTheValues) {
    GradientMethodSettings s;
    // Covers the Fortran spellings .TRUE. and 0.25D0, a blank line between values, a comma that
    // ends a value, and an integer given for a real.
    const std::string text =
        "1        method: 0 steepest descent, 1 conjugate gradient\n"
        ".TRUE.   print progress\n"
        "\n"
        "0.25D0   first step [bohr]\n"
        "2e-3, floor of the step\n"
        "1        difference step, an integer is a real too\n";
    ASSERT_TRUE(readGradientMethodSettings(write(text), s));
    EXPECT_EQ(s.method, 1);
    EXPECT_TRUE(s.printProgress);
    EXPECT_EQ(s.initialStep, 0.25);
    EXPECT_EQ(s.minimumStep, 2e-3);
    EXPECT_EQ(s.differenceStep, 1.0);
}

TEST_F(GradientMethodFile, MissingFileLeavesTheSettingsUntouched) {
    GradientMethodSettings s;
    // These values mark the object, so that a reader resetting it to defaults before finding the
    // file missing would be noticed.
    s.method = 7;
    s.initialStep = 3.5;
    EXPECT_FALSE(readGradientMethodSettings(dir / "gradmtd.ini", s));
    EXPECT_EQ(s.method, 7);
    EXPECT_EQ(s.initialStep, 3.5);
    EXPECT_EQ(s.minimumStep, GradientMethodSettings{}.minimumStep);
}

TEST_F(GradientMethodFile, BadOrMissingValueStopsTheRun) {
    const char* texts[] = {
        "CG\nF\n0.2\n0.001\n1.0e-4\n",      // method not an integer
        "0\nmaybe\n0.2\n0.001\n1.0e-4\n",   // not a logical
        "0\nF\n0.2\nsmall\n1.0e-4\n",       // not a real
        "0\nF\n0.2\n",                      // records missing
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GradientMethodSettings s;
        EXPECT_THROW(readGradientMethodSettings(write(text), s), RunStopped);
    }
}

TEST_F(GradientMethodFile, StepsMustBePositive) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Zero is refused like a negative step. 1.0D-400 is below the smallest double and becomes 0,
    // so it must fail the same test. The line number in the message is that of the offending
    // value.
    const Case cases[] = {
        {"1\nF\n0\n0.001\n1.0e-4\n", "gradmtd.ini, line 3: the initial step must be positive, found 0"},
        {"1\nF\n0.2\n0.0\n1.0e-4\n", "gradmtd.ini, line 4: the minimum step must be positive, found 0"},
        {"1\nF\n0.2\n0.001\n-1.0e-5\n", "gradmtd.ini, line 5: the difference step must be positive, found -1e-05"},
        {"1\nF\n0.2\n0.001\n1.0D-400\n", "gradmtd.ini, line 5: the difference step must be positive, found 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GradientMethodSettings s;
        try {
            readGradientMethodSettings(write(c.text), s);
            ADD_FAILURE() << "accepted";
        } catch (const RunStopped& stop) {
            // The whole message is compared, including the file name without its folder.
            EXPECT_STREQ(stop.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace clusmin
