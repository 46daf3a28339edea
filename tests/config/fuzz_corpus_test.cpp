#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/corpus_files.h"
#include "../../fuzz/settings_files_body.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

const std::filesystem::path corpusRoot = std::filesystem::path(CLUSMIN_TEST_DATA) / ".." / ".." / "fuzz" / "corpus";

// Every seed and every input that once broke the chain must initialize or stop, and keep the
// chain's promises, in the normal build too.
TEST(FuzzCorpus, SettingsFileSetsInitializeOrStop) {
    const auto inputs = fuzz::readCorpus(corpusRoot / "fuzz_settings_files");
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << corpusRoot;
    testing::SettingsDir dir;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_NO_THROW(fuzz::runSettingsFiles(fuzz::bytesOf(input), input.bytes.size(), dir.path()));
    }
}

}  // namespace
}  // namespace clusmin
