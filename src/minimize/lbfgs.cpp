#include "minimize/lbfgs.h"

#include <lbfgs.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

namespace clusmin {

namespace {

double largestComponent(const double* g, int n) {
    double m = 0.0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(g[i]));
    return m;
}

bool allFinite(double e, const double* g, int n) {
    if (!std::isfinite(e)) return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(g[i])) return false;
    return true;
}

struct BufferFree {
    void operator()(double* p) const { lbfgs_free(p); }
};

// What the callbacks share. The kept point is the lowest energy evaluated so far, or the
// accepted point that met the force criterion once the progress callback has seen one.
struct Run {
    const LbfgsSettings& settings;
    const EnergyGradientFunction& fg;
    const std::atomic<bool>* interrupt;
    const PointCheck& giveUp;
    int n;
    double* keptX;
    double* keptG;
    double keptE;
    bool startPending;  // the first evaluation lbfgs asks for is the start, already evaluated
    bool stopped;
    LbfgsOutcome outcome;
};

void keep(Run& run, const double* x, const double* g, double e) {
    std::copy_n(x, run.n, run.keptX);
    std::copy_n(g, run.n, run.keptG);
    run.keptE = e;
}

// After a stop, -inf with a zero gradient meets every line-search test at once, so lbfgs
// goes straight to the progress callback, which ends the run without calling fg again.
double stopValue(double* g, int n) {
    std::fill_n(g, n, 0.0);
    return -std::numeric_limits<double>::infinity();
}

double evaluate(void* instance, const double* x, double* g, const int n, const double /*step*/) {
    Run& run = *static_cast<Run*>(instance);
    if (run.stopped) return stopValue(g, n);
    if (run.startPending) {
        run.startPending = false;
        if (std::memcmp(x, run.keptX, sizeof(double) * std::size_t(n)) == 0) {
            std::copy_n(run.keptG, n, g);
            return run.keptE;
        }
    }
    if (run.interrupt && run.interrupt->load()) {
        run.outcome.interrupted = true;
        run.stopped = true;
        return stopValue(g, n);
    }
    const double e = run.fg(std::span<const double>(x, std::size_t(n)), std::span<double>(g, std::size_t(n)));
    ++run.outcome.evaluations;
    if (!allFinite(e, g, n)) {
        run.outcome.nonFinite = true;
        run.stopped = true;
        return stopValue(g, n);
    }
    if (e < run.keptE) keep(run, x, g, e);
    return e;
}

int progress(void* instance, const double* x, const double* g, const double fx, const double /*xnorm*/,
             const double /*gnorm*/, const double /*step*/, int n, int k, int /*ls*/) {
    Run& run = *static_cast<Run*>(instance);
    if (run.stopped) return 1;
    run.outcome.iterations = k;
    if (run.giveUp && run.giveUp(std::span<const double>(x, std::size_t(n)))) {
        run.outcome.gaveUp = true;
        run.stopped = true;
        return 1;
    }
    if (largestComponent(g, n) < run.settings.forceTolerance) {
        keep(run, x, g, fx);
        return 1;
    }
    return 0;
}

}  // namespace

LbfgsOutcome minimizeLbfgs(const LbfgsSettings& settings, std::span<double> x, double& e,
                           const EnergyGradientFunction& fg, const std::atomic<bool>* interrupt,
                           const PointCheck& giveUp) {
    const int n = int(x.size());
    // One block per minimization: the variables lbfgs moves, then the kept point and its gradient.
    // lbfgs_malloc honours the alignment an SSE build of the library demands.
    std::unique_ptr<double, BufferFree> buffer(lbfgs_malloc(3 * std::max(n, 1)));
    LbfgsOutcome outcome;
    if (!buffer) {
        outcome.status = LBFGSERR_OUTOFMEMORY;
        return outcome;
    }
    double* moving = buffer.get();
    Run run{settings, fg, interrupt, giveUp, n, moving + n, moving + 2 * n, 0.0, true, false, {}};

    if (interrupt && interrupt->load()) {
        run.outcome.interrupted = true;
        return run.outcome;
    }
    std::copy(x.begin(), x.end(), run.keptX);
    run.keptE = fg(std::span<const double>(run.keptX, std::size_t(n)), std::span<double>(run.keptG, std::size_t(n)));
    run.outcome.evaluations = 1;
    if (!allFinite(run.keptE, run.keptG, n)) {
        run.outcome.nonFinite = true;
        return run.outcome;
    }

    if (largestComponent(run.keptG, n) >= settings.forceTolerance && settings.maxIterations > 0) {
        lbfgs_parameter_t param;
        lbfgs_parameter_init(&param);
        param.m = settings.memory;
        param.max_iterations = settings.maxIterations;
        param.max_linesearch = settings.maxLineSearch;
        // Our force test in the progress callback is the only convergence test: the library's
        // gradient-norm test then fires only on an exactly zero gradient, and its delta test is off.
        param.epsilon = 0.0;
        param.past = 0;
        param.delta = 0.0;
        std::copy_n(run.keptX, n, moving);
        double fx = 0.0;
        run.outcome.status = lbfgs(n, moving, &fx, evaluate, progress, &run, &param);
    }

    std::copy_n(run.keptX, n, x.begin());
    e = run.keptE;
    run.outcome.maxForce = largestComponent(run.keptG, n);
    run.outcome.converged = !run.stopped && run.outcome.maxForce < settings.forceTolerance;
    return run.outcome;
}

bool lineSearchStalled(const LbfgsOutcome& outcome) {
    if (outcome.converged || outcome.interrupted || outcome.nonFinite || outcome.gaveUp) return false;
    switch (outcome.status) {
    case LBFGSERR_ROUNDING_ERROR:
    case LBFGSERR_MINIMUMSTEP:
    case LBFGSERR_MAXIMUMSTEP:
    case LBFGSERR_MAXIMUMLINESEARCH:
    case LBFGSERR_WIDTHTOOSMALL:
    case LBFGSERR_INCREASEGRADIENT:
        return true;
    default:
        return false;
    }
}

}  // namespace clusmin
