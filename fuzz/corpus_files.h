/*
 * Loads a corpus folder into memory and sorts the inputs by file name, so their order does not
 * depend on how the directory happens to be listed.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace clusmin::fuzz {

struct CorpusInput {
    std::string name;
    std::string bytes;
};

// The seed and regression inputs of one target, in name order.
inline std::vector<CorpusInput> readCorpus(const std::filesystem::path& dir) {
    std::vector<CorpusInput> inputs;
    // A missing folder gives an empty corpus, not an error.
    if (!std::filesystem::is_directory(dir)) return inputs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({entry.path().filename().string(),
                          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return inputs;
}

inline const std::uint8_t* bytesOf(const CorpusInput& input) {
    // The pointer borrows from input.bytes, so it is valid only while input lives unchanged; the
    // length is input.bytes.size().
    return reinterpret_cast<const std::uint8_t*>(input.bytes.data());
}

}  // namespace clusmin::fuzz
