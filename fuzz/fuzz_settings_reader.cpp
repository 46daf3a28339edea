/*
 * Hands each libFuzzer input unchanged to the body function runSettingsReader.
 */
#include <cstddef>
#include <cstdint>

#include "settings_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clusmin::fuzz::runSettingsReader(data, size);
    return 0;
}
