#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "minimize/minimizer.h"

namespace clusmin {

// Wraps an analytic surface and keeps every point it was asked about, in call order.
struct RecordingEnergy {
    std::function<double(std::span<const double>)> surface;
    std::vector<std::vector<double>> points;
    std::vector<double> energies;

    explicit RecordingEnergy(std::function<double(std::span<const double>)> s) : surface(std::move(s)) {}

    EnergyFunction function() {
        return [this](std::span<const double> v) {
            points.emplace_back(v.begin(), v.end());
            energies.push_back(surface(v));
            return energies.back();
        };
    }
    std::size_t calls() const { return points.size(); }
    // True when f was called at exactly v (bit for bit) and returned e there.
    bool evaluatedAt(std::span<const double> v, double e) const {
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (energies[k] == e && std::equal(v.begin(), v.end(), points[k].begin(), points[k].end())) return true;
        }
        return false;
    }
};

inline GradientMethodSettings methodSettings(int method) {
    GradientMethodSettings s;
    s.method = method;
    return s;
}

}  // namespace clusmin
