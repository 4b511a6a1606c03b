// Analytic build-up models B(mu_t) applied to uncollided fluxes.
#pragma once
#include <cstdint>
#include <vector>

namespace vornel {

struct BuildupModel {
    enum class Kind : std::uint8_t { None, Linear, Polynomial, Taylor, Constant };
    Kind kind = Kind::None;
    double a = 0.0;       // linear slope, or taylor A
    double alpha1 = 0.0;  // taylor
    double alpha2 = 0.0;  // taylor
    double value = 0.0;   // constant
    std::vector<double> coeffs;  // polynomial a1, a2, ...

    static BuildupModel none() { return {}; }
    static BuildupModel linear(double a) { return {Kind::Linear, a, 0, 0, 0, {}}; }
    static BuildupModel polynomial(std::vector<double> c) { return {Kind::Polynomial, 0, 0, 0, 0, std::move(c)}; }
    static BuildupModel taylor(double a, double alpha1, double alpha2) { return {Kind::Taylor, a, alpha1, alpha2, 0, {}}; }
    static BuildupModel constant(double v) { return {Kind::Constant, 0, 0, 0, v, {}}; }
};

double buildup_value(const BuildupModel& model, double mu_t);

}  // namespace vornel
