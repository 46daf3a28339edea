#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalog/minimum_type.h"

namespace clusmin {

enum class JobKind { randomProbe, restartEntry };

// The cheaper surface a far start is first relaxed on by its worker (hopping.ini preRelax).
enum class FirstRelax { none, neutralPairs, spinFree };

// One unit of work of a search, as plain data: it can be copied to a thread, a process or a
// rank. The start geometry is drawn (or read) by the search, in job order.
struct ProbeJob {
    int number = 0;                  // 1-based, the filing order
    JobKind kind = JobKind::randomProbe;
    int initialFinds = 1;            // find count of a restart entry
    std::vector<double> start;       // packed start geometry, bohr
    // The fast engine leaves the stationary test to the filing, which runs it only for an end
    // point that is no filed minimum (a basin-hopping quench: most are repeats).
    bool deferStationaryTest = false;
    // A far start the worker first relaxes on neutral pairs or without spin-orbit coupling.
    FirstRelax relaxFirst = FirstRelax::none;
    // hartree: a loose end point above it is not filed (hopping.ini fileWindow); fixed when
    // the job is made, after a fixed number of filings, so it decides the same on any executor.
    double fileCeiling = std::numeric_limits<double>::infinity();
    // Minima filed when the job was made, for a loose quench to skip the polish of an end
    // point that is one of them; only saves work, never decides. Not sent to other ranks.
    std::shared_ptr<const std::vector<MINIMUM_TYPE>> knownMinima = nullptr;
};

enum class ProbeError { none, stopped, outOfMemory };

// What a worker hands back for a job; filed by the search strictly in job order.
struct ProbeResult {
    int number = 0;
    int initialFinds = 1;            // copied from the job
    bool success = false;            // the minimizer ran to its end
    bool minimum = false;
    MINIMUM_TYPE record;
    // The stationary test is the filing's: `minimum` is provisional, record.HESS unset, and
    // endPoint holds the packed end point as the minimizer left it (before orientation).
    bool stationaryTestPending = false;
    std::vector<double> endPoint;
    // A loose quench (hopping.ini quenchTolerance): record and endPoint are its loose end point
    // (no stationary test yet); the polish to forceTolerance follows when the worker made it.
    bool loose = false;
    bool polished = false;
    bool polishConverged = false;
    MINIMUM_TYPE polishedRecord;
    std::vector<double> polishedEndPoint;
    int polishCrossings = 0;         // counted only if the filing uses the polish
    // The stationary test of the polished end point, made by the worker when it matched none
    // of the job's known minima (analytic Hessian only): the filing would make the same test of
    // the same point if it files it as new, and takes this one instead. polishedRecord.HESS holds
    // its eigenvalues.
    bool polishTested = false;
    bool polishTestedMinimum = false;
    int testCrossings = 0;           // counted only if the filing uses the test
    bool aboveWindow = false;        // a loose end point above the job's fileCeiling: not polished
    std::string console;             // the probe's console lines not yet shown
    ProbeError error = ProbeError::none;
    std::string errorMessage;        // the stop message of ProbeError::stopped
    int degenerateGradients = 0;     // fast engine: gradients taken by differences at a level crossing
};

}  // namespace clusmin
