// Small seeded searches compared byte for byte with results kept in tests/data/golden.
// Regenerate those only on purpose, with scripts/update_golden.sh, and review the diff.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::runProgram;
using testing::SettingsDir;
using testing::slurp;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(GoldenRun, ResultsMatchTheKeptFilesByteForByte) {
    const fs::path root = fs::path(CLUSMIN_TEST_DATA) / "golden";
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        const fs::path caseDir = entry.path();
        SCOPED_TRACE(caseDir.filename().string());
        ++cases;
        SettingsDir dir;
        for (const auto& file : fs::directory_iterator(caseDir / "settings")) {
            fs::copy_file(file.path(), dir.path() / file.path().filename());
        }
        // Kept from a one-thread run; more threads must not change a byte.
        const ProgramResult run = runProgram(trimmed(slurp(caseDir / "program")), dir.path(), "--threads 3");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, slurp(caseDir / "expected" / "stdout.txt"));
        int files = 0;
        for (const auto& expected : fs::directory_iterator(caseDir / "expected")) {
            const std::string name = expected.path().filename().string();
            if (name == "stdout.txt") continue;
            ++files;
            EXPECT_EQ(dir.read(name), slurp(expected.path())) << name;
        }
        int written = 0;
        for (const auto& result : fs::directory_iterator(dir.path())) {
            if (result.path().extension() != ".ini") ++written;
        }
        EXPECT_EQ(written, files) << "the run wrote files that are not kept";
    }
    EXPECT_GE(cases, 2);
}

}  // namespace
}  // namespace clusmin
