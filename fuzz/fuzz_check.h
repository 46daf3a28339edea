#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace clusmin::fuzz {

// A reader broke one of its promises on some input. It is not a RunStopped, so the fuzzer
// reports it as a crash and the corpus replay reports it as a failure.
class ContractBroken : public std::logic_error {
public:
    explicit ContractBroken(const std::string& what) : std::logic_error(what) {}
};

inline void require(bool holds, const char* promise) {
    if (!holds) throw ContractBroken(promise);
}

// The input after its leading parameter bytes, as the text a reader sees.
inline std::string_view textAfter(const std::uint8_t* data, std::size_t size, std::size_t skip) {
    if (size <= skip) return {};
    return {reinterpret_cast<const char*>(data) + skip, size - skip};
}

}  // namespace clusmin::fuzz
