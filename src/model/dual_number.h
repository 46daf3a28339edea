#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace clusmin {

// Forward-mode dual number: a value and its derivatives with respect to n independent
// variables. A term written once as a template on its scalar type yields, run on these, its
// exact gradient next to the double path the energy uses.
template <int n>
struct Dual {
    double v = 0.0;
    std::array<double, n> d{};
};

// The independent variable `index` (0-based) at `value`.
template <int n>
Dual<n> dualVariable(double value, int index) {
    Dual<n> r{value, {}};
    r.d[std::size_t(index)] = 1.0;
    return r;
}

template <int n>
Dual<n> operator-(const Dual<n>& a) {
    Dual<n> r{-a.v, {}};
    for (int k = 0; k < n; ++k) r.d[k] = -a.d[k];
    return r;
}

template <int n>
Dual<n> operator+(const Dual<n>& a, const Dual<n>& b) {
    Dual<n> r{a.v + b.v, {}};
    for (int k = 0; k < n; ++k) r.d[k] = a.d[k] + b.d[k];
    return r;
}
template <int n>
Dual<n> operator+(const Dual<n>& a, double b) {
    return {a.v + b, a.d};
}
template <int n>
Dual<n> operator+(double a, const Dual<n>& b) {
    return {a + b.v, b.d};
}

template <int n>
Dual<n> operator-(const Dual<n>& a, const Dual<n>& b) {
    Dual<n> r{a.v - b.v, {}};
    for (int k = 0; k < n; ++k) r.d[k] = a.d[k] - b.d[k];
    return r;
}
template <int n>
Dual<n> operator-(const Dual<n>& a, double b) {
    return {a.v - b, a.d};
}
template <int n>
Dual<n> operator-(double a, const Dual<n>& b) {
    Dual<n> r{a - b.v, {}};
    for (int k = 0; k < n; ++k) r.d[k] = -b.d[k];
    return r;
}

template <int n>
Dual<n> operator*(const Dual<n>& a, const Dual<n>& b) {
    Dual<n> r{a.v * b.v, {}};
    for (int k = 0; k < n; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
    return r;
}
template <int n>
Dual<n> operator*(const Dual<n>& a, double b) {
    Dual<n> r{a.v * b, {}};
    for (int k = 0; k < n; ++k) r.d[k] = a.d[k] * b;
    return r;
}
template <int n>
Dual<n> operator*(double a, const Dual<n>& b) {
    return b * a;
}

// The derivatives by one reciprocal: a division is the dearest of these operations.
template <int n>
Dual<n> operator/(const Dual<n>& a, const Dual<n>& b) {
    Dual<n> r{a.v / b.v, {}};
    const double inverse = 1.0 / b.v;
    for (int k = 0; k < n; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) * inverse;
    return r;
}
template <int n>
Dual<n> operator/(const Dual<n>& a, double b) {
    Dual<n> r{a.v / b, {}};
    const double inverse = 1.0 / b;
    for (int k = 0; k < n; ++k) r.d[k] = a.d[k] * inverse;
    return r;
}
template <int n>
Dual<n> operator/(double a, const Dual<n>& b) {
    Dual<n> r{a / b.v, {}};
    const double slope = -r.v / b.v;
    for (int k = 0; k < n; ++k) r.d[k] = slope * b.d[k];
    return r;
}

template <int n>
Dual<n> sqrt(const Dual<n>& a) {
    Dual<n> r{std::sqrt(a.v), {}};
    for (int k = 0; k < n; ++k) r.d[k] = a.d[k] / (2.0 * r.v);
    return r;
}

template <int n>
Dual<n> fabs(const Dual<n>& a) {
    return a.v < 0.0 ? -a : a;
}

template <int n>
Dual<n> pow(const Dual<n>& a, double e) {
    Dual<n> r{std::pow(a.v, e), {}};
    const double slope = e * std::pow(a.v, e - 1.0);
    for (int k = 0; k < n; ++k) r.d[k] = slope * a.d[k];
    return r;
}

}  // namespace clusmin
