// Plain values of a calculation: particles, energies, materials, layers, sources.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel {

enum class Particle : std::uint8_t { Neutron, Photon };

constexpr std::string_view particle_name(Particle p) { return p == Particle::Neutron ? "neutron" : "photon"; }

// The particle of a name as particle_name spells it; nothing for any other text.
constexpr std::optional<Particle> particle_from_name(std::string_view name) {
    if (name == "neutron") return Particle::Neutron;
    if (name == "photon") return Particle::Photon;
    return std::nullopt;
}

struct Line {
    double energy;  // eV
    double weight;
};

// One energy (eV) or an ordered list of lines; nothing is checked until a calculation uses it.
struct EnergySpec {
    bool mono = true;
    double energy = 0.0;
    std::vector<Line> lines;
};

struct NuclideFraction {
    std::string nuclide;
    double fraction;  // mass fraction
};

struct ResolvedMaterial;  // composition.hpp

// A material as the caller described it. `resolved` is filled once when the value is made
// (construction or mixing) and shared by every copy, so calculations never resolve again.
struct Material {
    std::vector<std::pair<std::string, double>> composition;
    double density = 0.0;
    std::string fraction = "mass";
    std::shared_ptr<const ResolvedMaterial> resolved;
};

struct Layer {
    double thickness = 0.0;  // cm
    std::optional<Material> material;
};

struct Source {
    Particle particle = Particle::Photon;
    EnergySpec energy;
};

}  // namespace vornel
