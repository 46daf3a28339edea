/*
 * Hands each libFuzzer input unchanged to the body function runMinimumReader.
 */
#include <cstddef>
#include <cstdint>

#include "minimum_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clusmin::fuzz::runMinimumReader(data, size);
    return 0;
}
