// The tally quantity that drives a weight-window map.
#pragma once
#include <cstdint>
#include <string>

namespace vornel {

struct Quantity {
    enum class Kind : std::uint8_t { Flux, Dose, SecondaryPhotonDose };
    Kind kind = Kind::Flux;
    std::string geometry;  // as the caller gave it; empty for flux
};

}  // namespace vornel
