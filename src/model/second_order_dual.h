#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace clusmin {

// Second-order forward number: a value, its gradient and its symmetric Hessian with respect
// to n independent variables (the upper triangle packed by rows: (i, j), i <= j). The terms
// written as templates on their scalar type give, run on these, their exact second
// derivatives from the same formula as the energy.
template <int n>
struct Dual2 {
    static constexpr int pairs = n * (n + 1) / 2;
    double v = 0.0;
    std::array<double, n> d{};
    std::array<double, pairs> h{};
};

// The packed position of (i, j), i <= j, 0-based.
constexpr int packedIndex(int i, int j, int n) { return i * n - i * (i - 1) / 2 + (j - i); }

// The element (i, j) of the Hessian, either order.
template <int n>
double hessianElement(const Dual2<n>& a, int i, int j) {
    return i <= j ? a.h[std::size_t(packedIndex(i, j, n))] : a.h[std::size_t(packedIndex(j, i, n))];
}

// The independent variable `index` (0-based) at `value`.
template <int n>
Dual2<n> dual2Variable(double value, int index) {
    Dual2<n> r{value, {}, {}};
    r.d[std::size_t(index)] = 1.0;
    return r;
}

// f(a) from f, f' and f'' at a.v: the chain rule to second order.
template <int n>
Dual2<n> chain(const Dual2<n>& a, double f, double slope, double curvature) {
    Dual2<n> r{f, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = slope * a.d[i];
    int p = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++p) r.h[p] = slope * a.h[p] + curvature * (a.d[i] * a.d[j]);
    return r;
}

template <int n>
Dual2<n> operator-(const Dual2<n>& a) {
    Dual2<n> r{-a.v, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = -a.d[i];
    for (int p = 0; p < Dual2<n>::pairs; ++p) r.h[p] = -a.h[p];
    return r;
}

template <int n>
Dual2<n> operator+(const Dual2<n>& a, const Dual2<n>& b) {
    Dual2<n> r{a.v + b.v, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = a.d[i] + b.d[i];
    for (int p = 0; p < Dual2<n>::pairs; ++p) r.h[p] = a.h[p] + b.h[p];
    return r;
}
template <int n>
Dual2<n> operator+(const Dual2<n>& a, double b) {
    return {a.v + b, a.d, a.h};
}
template <int n>
Dual2<n> operator+(double a, const Dual2<n>& b) {
    return {a + b.v, b.d, b.h};
}

template <int n>
Dual2<n> operator-(const Dual2<n>& a, const Dual2<n>& b) {
    Dual2<n> r{a.v - b.v, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = a.d[i] - b.d[i];
    for (int p = 0; p < Dual2<n>::pairs; ++p) r.h[p] = a.h[p] - b.h[p];
    return r;
}
template <int n>
Dual2<n> operator-(const Dual2<n>& a, double b) {
    return {a.v - b, a.d, a.h};
}
template <int n>
Dual2<n> operator-(double a, const Dual2<n>& b) {
    Dual2<n> r = -b;
    r.v = a - b.v;
    return r;
}

template <int n>
Dual2<n> operator*(const Dual2<n>& a, const Dual2<n>& b) {
    Dual2<n> r{a.v * b.v, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    int p = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++p)
            r.h[p] = a.h[p] * b.v + a.d[i] * b.d[j] + a.d[j] * b.d[i] + a.v * b.h[p];
    return r;
}
template <int n>
Dual2<n> operator*(const Dual2<n>& a, double b) {
    Dual2<n> r{a.v * b, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = a.d[i] * b;
    for (int p = 0; p < Dual2<n>::pairs; ++p) r.h[p] = a.h[p] * b;
    return r;
}
template <int n>
Dual2<n> operator*(double a, const Dual2<n>& b) {
    return b * a;
}

// a = r b differentiated twice, solved for r.
template <int n>
Dual2<n> operator/(const Dual2<n>& a, const Dual2<n>& b) {
    Dual2<n> r{a.v / b.v, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) / b.v;
    int p = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j, ++p)
            r.h[p] = (a.h[p] - r.d[i] * b.d[j] - r.d[j] * b.d[i] - r.v * b.h[p]) / b.v;
    return r;
}
template <int n>
Dual2<n> operator/(const Dual2<n>& a, double b) {
    Dual2<n> r{a.v / b, {}, {}};
    for (int i = 0; i < n; ++i) r.d[i] = a.d[i] / b;
    for (int p = 0; p < Dual2<n>::pairs; ++p) r.h[p] = a.h[p] / b;
    return r;
}
template <int n>
Dual2<n> operator/(double a, const Dual2<n>& b) {
    const double q = a / b.v;
    return chain(b, q, -q / b.v, 2.0 * q / (b.v * b.v));
}

template <int n>
Dual2<n> sqrt(const Dual2<n>& a) {
    const double s = std::sqrt(a.v);
    const double slope = 0.5 / s;
    return chain(a, s, slope, -0.5 * slope / a.v);
}

template <int n>
Dual2<n> fabs(const Dual2<n>& a) {
    return a.v < 0.0 ? -a : a;
}

template <int n>
Dual2<n> pow(const Dual2<n>& a, double e) {
    return chain(a, std::pow(a.v, e), e * std::pow(a.v, e - 1.0), e * (e - 1.0) * std::pow(a.v, e - 2.0));
}

}  // namespace clusmin
