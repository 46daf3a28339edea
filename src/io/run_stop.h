#pragma once

#include <stdexcept>
#include <string>

namespace clusmin {

// Thrown by stopRun; only main() catches it, prints the message and exits non-zero.
class RunStopped : public std::runtime_error {
public:
    explicit RunStopped(const std::string& message) : std::runtime_error(message) {}
};

// Ends the run on an input, output or allocation error.
[[noreturn]] void stopRun(std::string message);

}  // namespace clusmin
