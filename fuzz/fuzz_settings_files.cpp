/*
 * Runs the settings-file checks under libFuzzer, with one folder that is made before the first
 * input and reused by the later ones.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "settings_files_body.h"

namespace {

// One scratch folder per fuzzing process, made before the first input, removed at exit.
std::filesystem::path scratchDir() {
    // The process id keeps parallel fuzzing processes out of each other's files.
    return std::filesystem::temp_directory_path() / ("clusmin_fuzz_settings_" + std::to_string(::getpid()));
}

void removeScratchDir() {
    // The error_code overload does not report failure by throwing; an exception leaving an exit
    // handler would call std::terminate.
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::create_directories(scratchDir());
    std::atexit(removeScratchDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    clusmin::fuzz::runSettingsFiles(data, size, scratchDir());
    return 0;
}
