#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "search/probe_job.h"

namespace clusmin {

// Jobs, results and settings files as bytes, for sending them to another process. Both ends
// run the same build, so numbers travel in their native representation.
std::vector<std::byte> encodeJob(const ProbeJob& job);
ProbeJob decodeJob(std::span<const std::byte> bytes);

std::vector<std::byte> encodeResult(const ProbeResult& result);
ProbeResult decodeResult(std::span<const std::byte> bytes);

// A settings folder as it was read: every file's name and its bytes, in reading order.
struct SettingsFile {
    std::string name;
    std::string bytes;
};
std::vector<std::byte> encodeSettingsFiles(const std::vector<SettingsFile>& files);
std::vector<SettingsFile> decodeSettingsFiles(std::span<const std::byte> bytes);

}  // namespace clusmin
