#include "minimize/methods.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "io/free_form_writer.h"

namespace clusmin {
namespace {

// Every energy the methods compare passes through recordEnergy. A NaN compares false with
// everything, so "not lower" and "not higher" would both hold and the methods would wander
// or stop at a meaningless point; instead the first NaN marks the minimization as stopped
// and the running method returns false at once. The interrupt is honoured at the same
// boundaries.
bool recordEnergy(Minimizer& m, double energy) {
    if (std::isnan(energy)) m.stopped = true;
    return !m.stopped;
}

bool interruptRaised(Minimizer& m) {
    if (m.io.interrupt != nullptr && m.io.interrupt->load()) m.stopped = true;
    return m.stopped;
}

double energyAt(Minimizer& m, std::span<const double> v) {
    if (interruptRaised(m)) return std::numeric_limits<double>::quiet_NaN();
    const double energy = m.f(v);
    recordEnergy(m, energy);
    return energy;
}

void writeProgress(const Minimizer& m, double E, double change, double gn) {
    if (m.io.console != nullptr) writeFreeForm(*m.io.console, {E, change, gn});
}

// A prompt without a message: the console is flushed and one line is taken from the operator.
void operatorPause(const MinimizerIo& io) {
    if (io.console != nullptr) io.console->flush();
    if (io.operatorInput != nullptr) {
        std::string line;
        std::getline(*io.operatorInput, line);
    }
}

double euclideanNorm(std::span<const double> x) {
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum = sum + x[i] * x[i];
    return std::sqrt(sum);
}

}  // namespace

bool forwardGradient(Minimizer& m, std::span<double> v, double& e) {
    const std::size_t n = v.size();
    const double h = m.settings.differenceStep;
    if (m.io.giveUp && m.io.giveUp(v)) {
        m.stopped = true;
        return false;
    }
    const double E0 = energyAt(m, v);
    if (m.stopped) return false;
    e = E0;
    if (m.displaced) {
        if (interruptRaised(m)) return false;
        const std::span<double> energies(m.displacedEnergies.data(), n);
        m.displaced(v, h, energies);
        for (std::size_t i = 0; i < n; ++i) {
            if (!recordEnergy(m, energies[i])) return false;
            m.g[i] = (energies[i] - E0) / h;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            // Put the kept value back rather than subtracting h: v + h - h != v in floating point.
            const double kept = v[i];
            v[i] = v[i] + h;
            const double Ei = energyAt(m, v);
            v[i] = kept;
            if (m.stopped) return false;
            m.g[i] = (Ei - E0) / h;
        }
    }
    m.gradientNorm = euclideanNorm(m.g);
    return true;
}

bool steepestDescent(Minimizer& m, std::span<double> v, double& e) {
    const std::size_t n = v.size();
    const double delta = m.settings.minimumStep;
    std::vector<double>& u = m.g;   // the gradient, normalized in place
    double step = m.settings.initialStep;
    for (;;) {
        if (!forwardGradient(m, v, e)) return false;
        const double E = e;
        const double gn = m.gradientNorm;
        if (gn == 0) return true;
        for (std::size_t i = 0; i < n; ++i) u[i] = u[i] / gn;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] - step * u[i];
        double Et = energyAt(m, v);
        if (m.stopped) return false;
        bool lower = Et < E;
        while (!lower && step >= 2 * delta) {
            step = step / 2;
            for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + step * u[i];
            Et = energyAt(m, v);
            if (m.stopped) return false;
            lower = Et < E;
        }
        if (!lower) {
            // Undoes the last trial; e still holds this iteration's start energy.
            for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + step * u[i];
            return true;
        }
    }
}

bool conjugateGradient(Minimizer& m, std::span<double> v, double& e) {
    const std::size_t n = v.size();
    const double delta = m.settings.minimumStep;
    const double s0 = m.settings.initialStep;
    const bool printProgress = m.settings.printProgress;
    std::vector<double>& g = m.g;
    std::vector<double>& d = m.d;
    std::vector<double>& gp = m.gp;

    if (!forwardGradient(m, v, e)) return false;
    double E = e;
    double Ep = 0;
    if (printProgress) {
        Ep = E;
        if (m.io.console != nullptr) writeFreeForm(*m.io.console, {});
    }
    for (std::size_t i = 0; i < n; ++i) d[i] = g[i];

    for (;;) {
        const double gn = m.gradientNorm;
        if (printProgress) {
            writeProgress(m, E, Ep - E, gn);
            Ep = E;
        }
        if (gn == 0) return true;

        const double E0 = E;
        for (std::size_t i = 0; i < n; ++i) m.vs[i] = v[i];
        const double probe = delta / gn;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] - probe * g[i];
        const double E1 = energyAt(m, v);
        if (m.stopped) return false;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + probe * g[i];
        if (E1 > E0) return true;

        for (std::size_t i = 0; i < n; ++i) gp[i] = g[i];
        const double wn = euclideanNorm(d);
        if (wn <= 0) {
            // The line samples would divide by zero: end at vs, whose energy is E0.
            operatorPause(m.io);
            for (std::size_t i = 0; i < n; ++i) v[i] = m.vs[i];
            e = E0;
            return true;
        }

        const double sample = delta / wn;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] - sample * d[i];
        const double E2 = energyAt(m, v);
        if (m.stopped) return false;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] - sample * d[i];
        const double E3 = energyAt(m, v);
        if (m.stopped) return false;
        const double back = (2 * delta) / wn;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + back * d[i];

        // One-sided slope and the curvature of the parabola through E0, E2, E3.
        const double s1 = (E2 - E0) / delta;
        const double c2 = (E0 - 2 * E2 + E3) / (2 * delta * delta);
        double t;
        if (c2 > 0) {
            t = -s1 / (2 * c2);
        } else if (c2 < 0) {
            t = s1 / (2 * c2);
        } else {
            t = s0;
        }

        double w = t / wn;
        for (std::size_t i = 0; i < n; ++i) v[i] = v[i] - w * d[i];
        E = energyAt(m, v);
        if (m.stopped) return false;
        e = E;
        bool accepted = E < E0;
        while (!accepted && std::fabs(t) > delta) {
            t = t / 2;
            w = t / wn;
            for (std::size_t i = 0; i < n; ++i) v[i] = v[i] + w * d[i];
            E = energyAt(m, v);
            if (m.stopped) return false;
            e = E;
            accepted = E < E0;
        }
        if (!accepted) return true;

        if (!forwardGradient(m, v, e)) return false;
        E = e;
        for (std::size_t i = 0; i < n; ++i) m.gMinusGp[i] = g[i] - gp[i];
        double dot = 0;
        for (std::size_t i = 0; i < n; ++i) dot = dot + m.gMinusGp[i] * g[i];
        const double beta = dot / (gn * gn);
        for (std::size_t i = 0; i < n; ++i) d[i] = g[i] + beta * d[i];
    }
}

}  // namespace clusmin
