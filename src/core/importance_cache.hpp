// The importance function evaluated at many radii of one shield, as weight-window planning needs it.
//
// A truncation changes thicknesses only, so each layer's macroscopic cross section at each source energy,
// each dose coefficient and (for the secondary-photon quantity) the whole capture-photon set-up are taken
// once, on first use, and kept for the life of the evaluator. Each evaluation repeats the arithmetic of
// the direct path (importance_at) in the same order and meets its errors in the same order, so the result
// is bit for bit that of importance_at(layers, source, quantity, r).
#pragma once
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "importance.hpp"
#include "quantity.hpp"
#include "secondary_response.hpp"
#include "types.hpp"

namespace vornel {

class ImportanceEvaluator {
public:
    // `layers` must outlive the evaluator; source and quantity are copied.
    ImportanceEvaluator(std::span<const Layer> layers, const Source& source, const Quantity& quantity);

    Result<double> operator()(double r);

    const Source& source() const { return source_; }

private:
    Result<double> response(const Truncation& cut);
    Result<double> flux_of_line(std::size_t line, double energy_ev, const Truncation& cut);
    const Result<double>& sigma(std::size_t line, std::size_t layer, double energy_ev);
    const Result<double>& dose_coefficient_of_line(std::size_t line, double energy_ev);

    std::span<const Layer> layers_;
    Source source_;
    Quantity quantity_;
    std::size_t n_lines_;
    std::vector<std::optional<Result<double>>> sigma_;  // line * layers + layer
    std::vector<std::optional<Result<double>>> dose_coefficient_;  // per line
    std::unique_ptr<SecondaryPhotonResponse> secondary_;
};

}  // namespace vornel
