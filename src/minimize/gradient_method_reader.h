#pragma once

#include <filesystem>

#include "minimize/gradient_method_settings.h"

namespace clusmin {

// Reads gradmtd.ini at path; returns false (settings untouched) when the file cannot be opened.
// A missing or malformed value stops the run.
bool readGradientMethodSettings(const std::filesystem::path& path, GradientMethodSettings& settings);

}  // namespace clusmin
