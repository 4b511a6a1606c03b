// Materials and layers shared by the C++ tests: the benchmark shield's water, carbon steel, Portland
// concrete and lead, and borated polyethylene. A material the tests cannot build ends the test run.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composition.hpp"

namespace vornel::test_shields {

inline Material material(std::vector<std::pair<std::string, double>> composition, double density,
                         std::string fraction = "mass") {
    auto m = make_material(std::move(composition), density, std::move(fraction));
    if (!m) {
        std::fprintf(stderr, "material: %s\n", message(m.error()).c_str());
        std::exit(2);
    }
    return *m;
}

inline Layer layer(double thickness, std::optional<Material> m = std::nullopt) {
    return Layer{thickness, std::move(m)};
}

inline const Material& water() {
    static const Material m = material({{"H2O", 1.0}}, 1.0);
    return m;
}
inline const Material& carbon_steel() {
    static const Material m = material({{"Fe", 0.995}, {"C", 0.005}}, 7.82);
    return m;
}
// Portland concrete (PNNL-15870 "Concrete, Portland"), mass fractions.
inline const Material& concrete() {
    static const Material m = material({{"H", 0.010}, {"C", 0.001}, {"O", 0.529107}, {"Na", 0.016}, {"Mg", 0.002},
                                        {"Al", 0.033872}, {"Si", 0.337021}, {"K", 0.013}, {"Ca", 0.044},
                                        {"Fe", 0.014}},
                                       2.3);
    return m;
}
inline const Material& lead() {
    static const Material m = material({{"Pb", 1.0}}, 11.35);
    return m;
}
inline const Material& borated_polyethylene() {
    static const Material m = material({{"CH2", 0.95}, {"B", 0.05}}, 0.95);
    return m;
}

// water 20 cm | carbon steel 10 cm | concrete 50 cm | lead 5 cm
inline std::vector<Layer> benchmark_shield() {
    return {layer(20.0, water()), layer(10.0, carbon_steel()), layer(50.0, concrete()), layer(5.0, lead())};
}

}  // namespace vornel::test_shields
