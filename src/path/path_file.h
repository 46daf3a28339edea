#pragma once

#include <filesystem>
#include <ostream>
#include <string_view>

#include "path/path.h"
#include "path/path_settings.h"

namespace clusmin {

// path.xyz in workDir: always created (empty when path.ini leaves the path off), else the
// frames of `path`, announced on the console.
void writePathFile(const std::filesystem::path& workDir, const PathSettings& settings, PathList& path,
                   std::string_view symbol, int atomCount, std::ostream& console);

}  // namespace clusmin
