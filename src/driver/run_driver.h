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

// What an executor is built from, once the settings are read.
struct ExecutorRequest {
    const RunSettings& settings;
    const std::vector<std::string>& filesRead;   // the settings files in the order the chain
                                                 // opened them, relative to settings.workDir
    int threadCount = 1;                         // worker threads of this process
    std::istream* operatorInput = nullptr;       // operator pauses
    const std::atomic<bool>& interrupt;          // raised by SIGINT and SIGTERM
};

using ExecutorMaker = std::function<ExecutorHandle(const ExecutorRequest& request)>;

// The executor of a single process: probes on threadCount worker threads.
ExecutorHandle makeThreadExecutor(const ExecutorRequest& request);

// The program: parses the command line, runs the search in the working directory and
// returns the exit status. makeExecutor defaults to makeThreadExecutor.
int runMain(const ElementProfile& profile, int argc, char** argv, const ExecutorMaker& makeExecutor = {});

}  // namespace clusmin
