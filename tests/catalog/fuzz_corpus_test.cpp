#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/catalog_reader_body.h"
#include "../../fuzz/corpus_files.h"
#include "../../fuzz/minimum_reader_body.h"
#include "catalog/read_catalog.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

const std::filesystem::path corpusRoot = std::filesystem::path(CLUSMIN_TEST_DATA) / ".." / ".." / "fuzz" / "corpus";

using Body = void (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Body body;
};

// Every seed and every input that once broke a reader must read or stop, and keep the
// reader's promises, in the normal build too.
TEST(FuzzCorpus, ResultFileInputsReadOrStop) {
    const Target targets[] = {{"fuzz_catalog_reader", fuzz::runCatalogReader},
                              {"fuzz_minimum_reader", fuzz::runMinimumReader}};
    for (const auto& target : targets) {
        const auto inputs = fuzz::readCorpus(corpusRoot / target.name);
        ASSERT_FALSE(inputs.empty()) << "no corpus in " << corpusRoot / target.name;
        for (const auto& input : inputs) {
            SCOPED_TRACE(std::string(target.name) + "/" + input.name);
            EXPECT_NO_THROW(target.body(fuzz::bytesOf(input), input.bytes.size()));
        }
    }
}

// A damaged count under the largest capacity darudiv.ini allows stops at the end of the file
// instead of claiming memory for two billion entries first.
TEST(FuzzCorpus, AnnouncedCountDoesNotSizeTheCatalog) {
    std::istringstream stream(
        " LOCAL MINIMA OF ENERGY FOR Xe 1+ DIM\n"
        " --------------------------------------------------------------\n"
        " NUMBER OF MINIMA  NUMBER OF FINDS\n"
        " 2147483647                   1\n"
        "\n"
        "  1. MINIMUM (FOUND    1 -TIMES):\n"
        "   E0(eV)       Jxx          Jyy          Jzz\n"
        " -0.272100000000E+02   0.0E+00   0.0E+00   0.0E+00 \n"
        "\n"
        " MINIMAL CONFIGURATION\n"
        "      X          Y          Z         Q[%]\n"
        "   0.0E+00   0.0E+00   0.0E+00  100.000000\n");
    FreeFormReader in = freeFormOnStream(stream, "MINIMA.TXT");
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
    EXPECT_THROW(readCatalog(in, 1, std::numeric_limits<int>::max(), records, finds), RunStopped);
    EXPECT_LE(records.size(), 2u);
    EXPECT_LE(finds.size(), 2u);
}

}  // namespace
}  // namespace clusmin
