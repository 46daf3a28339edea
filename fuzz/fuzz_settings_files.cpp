#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "settings_files_body.h"

namespace {

// One scratch folder per fuzzing process, made before the first input.
std::filesystem::path scratchDir() {
    return std::filesystem::temp_directory_path() / ("clusmin_fuzz_settings_" + std::to_string(::getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::create_directories(scratchDir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clusmin::fuzz::runSettingsFiles(data, size, scratchDir());
    return 0;
}
