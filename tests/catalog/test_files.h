#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "io/run_stop.h"
#include "support/settings_dir.h"

namespace clusmin::testing {

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string golden(const std::string& relative) {
    return readWholeFile(std::filesystem::path(CLUSMIN_TEST_DATA) / "catalog" / relative);
}

// A fresh, empty folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    SettingsDir folder;
    std::filesystem::path dir = folder.path();
};

// The message of the stop that call raises; an empty text (and a failure) when it returns.
template <class Call>
std::string stopMessage(Call&& call) {
    try {
        call();
    } catch (const RunStopped& stop) {
        return stop.what();
    }
    ADD_FAILURE() << "the run did not stop";
    return {};
}

}  // namespace clusmin::testing
