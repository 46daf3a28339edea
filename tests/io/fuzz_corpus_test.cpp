#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../fuzz/corpus_files.h"
#include "../../fuzz/settings_reader_body.h"

namespace clusmin {
namespace {

const std::filesystem::path corpusRoot = std::filesystem::path(CLUSMIN_TEST_DATA) / ".." / ".." / "fuzz" / "corpus";

// Every seed and every input that once broke the reader must read or stop, and keep the
// reader's promises, in the normal build too.
TEST(FuzzCorpus, SettingsReaderInputsReadOrStop) {
    const auto inputs = fuzz::readCorpus(corpusRoot / "fuzz_settings_reader");
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << corpusRoot;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_NO_THROW(fuzz::runSettingsReader(fuzz::bytesOf(input), input.bytes.size()));
    }
}

}  // namespace
}  // namespace clusmin
