#pragma once

#include <atomic>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "search/executor.h"

#include "elements/element_profile.h"

namespace clusmin {

// What runs the probes of a search, and the object that keeps it alive. An interrupted run
// ends without waiting for a busy worker, so the driver then leaves `owner` to the end of the
// process instead of destroying it.
struct ExecutorHandle {
    Executor executor;
    std::shared_ptr<void> owner;
};

// Builds the executor once the settings are read. filesRead names the settings files in
// the order the chain opened them (relative to s.workDir).
using ExecutorMaker = std::function<ExecutorHandle(const RunSettings& s, const std::vector<std::string>& filesRead,
                                                   int threadCount, std::istream* operatorInput,
                                                   const std::atomic<bool>& interrupt)>;

// The executor of a single process: probes on threadCount worker threads.
ExecutorHandle makeThreadExecutor(const RunSettings& s, const std::vector<std::string>& filesRead, int threadCount,
                                  std::istream* operatorInput, const std::atomic<bool>& interrupt);

// The program: parses the command line, runs the search in the working directory and
// returns the exit status. makeExecutor defaults to makeThreadExecutor.
int runMain(const ElementProfile& profile, int argc, char** argv, const ExecutorMaker& makeExecutor = {});

}  // namespace clusmin
