/*
 * Splits one fuzz input into settings files on disk and runs the initialization chain on them. If
 * the chain finishes, the settings it produced are checked against their ranges and the search
 * settings are read as well. A RunStopped is an accepted outcome, provided the done marks agree
 * with how far the run got.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "catalog/minimum_type.h"
#include "config/init_chain.h"
#include "config/search_settings.h"
#include "elements/element_profile.h"
#include "fuzz_check.h"
#include "io/run_stop.h"

namespace clusmin::fuzz {

inline constexpr std::array<const char*, 8> settingsFileNames{
    "global.ini", "hamilton.ini", "triatom.ini", "extfield.ini",
    "pes.ini",    "gradmtd.ini",  "path.ini",    "darudiv.ini"};

// Input: the texts of the eight settings files in the order above, separated by '@'; a file
// whose text is missing (fewer separators) is not written. They go into dir, which the
// caller owns, and the xenon program's initialization reads them.
inline void runSettingsFiles(const std::uint8_t* data, std::size_t size, const std::filesystem::path& dir) {
    const std::string_view input = textAfter(data, size, 0);
    std::size_t start = 0;
    for (const char* name : settingsFileNames) {
        // Removed even when nothing will be written, or a file left by the previous input would be
        // read with this one.
        std::filesystem::remove(dir / name);
        // After the last text start is size + 1, so "a@" still writes an empty hamilton.ini (start
        // 2, size 2) while "a" does not (start 2, size 1).
        if (start > input.size()) continue;
        std::size_t end = input.find('@', start);
        if (end == std::string_view::npos) end = input.size();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // pathInit reads it.
        std::ofstream(dir / name, std::ios::binary) << input.substr(start, end - start);
        start = end + 1;
    }

    std::ostringstream console;
    SettingsChain ctx = makeSettingsChain(dir, xenonProfile(), &console);
    bool chainFinished = false;
    try {
        pathInit(ctx);
        chainFinished = true;
        const RunSettings& s = ctx.settings;
        require(ctx.done.path && ctx.done.minimumType && ctx.done.surface && ctx.done.hamiltonian,
                "a finished chain marks every initialization done");
        require(s.model.atomCount >= 1 && s.model.atomCount <= NN, "the atom count fits a record");
        require(s.model.stateIndex >= 1 && s.model.stateIndex <= basisSize(s.model), "the state is one of the basis");
        readSearchSettings(ctx);
        require(s.search.startMode >= 0 && s.search.startMode <= 2, "the start mode is 0, 1 or 2");
        require(s.search.sourceFile.size() == std::size_t(sourceFileLength), "the source file name has its length");
    } catch (const RunStopped&) {
        // A stop inside pathInit expects the mark unset; a stop in readSearchSettings comes after
        // the chain finished and expects it set.
        require(ctx.done.path == chainFinished, "a stopped initialization is never marked done");
    }
}

}  // namespace clusmin::fuzz
