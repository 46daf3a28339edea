#pragma once

#include <string>
#include <vector>

#include "catalog/minimum_type.h"

namespace clusmin {

enum class JobKind { randomProbe, restartEntry };

// One unit of work of a search, as plain data: it can be copied to a thread, a process or a
// rank. The start geometry is drawn (or read) by the search, in job order.
struct ProbeJob {
    int number = 0;                  // 1-based, the filing order
    JobKind kind = JobKind::randomProbe;
    int initialFinds = 1;            // find count of a restart entry
    std::vector<double> start;       // packed start geometry, bohr
};

enum class ProbeError { none, stopped, outOfMemory };

// What a worker hands back for a job; filed by the search strictly in job order.
struct ProbeResult {
    int number = 0;
    int initialFinds = 1;            // copied from the job
    bool success = false;            // the minimizer ran to its end
    bool minimum = false;
    MINIMUM_TYPE record;
    std::string console;             // the probe's console lines not yet shown
    ProbeError error = ProbeError::none;
    std::string errorMessage;        // the stop message of ProbeError::stopped
    int degenerateGradients = 0;     // fast engine: gradients taken by differences at a level crossing
};

}  // namespace clusmin
