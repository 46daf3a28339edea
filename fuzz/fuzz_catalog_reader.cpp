/*
 * Hands each libFuzzer input unchanged to the body function runCatalogReader.
 */
#include <cstddef>
#include <cstdint>

#include "catalog_reader_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clusmin::fuzz::runCatalogReader(data, size);
    return 0;
}
