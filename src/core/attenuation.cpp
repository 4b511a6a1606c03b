/*
 * Turns a layer's material into a macroscopic cross section, and a stack of layers into a
 * transmission. layer_sigma reads the material's shared resolution and sums either its prepared
 * per-nuclide terms or a walk over the tables, then scales the sum by density. transmission takes
 * the optical thickness of the whole path from shield_path, or from a PreparedShield for spectra,
 * and returns exp(-tau), averaged over lines by normalised weight. All lookups at one energy share
 * one LookupEnergy, and the first error met is returned unchanged.
 */
#include "attenuation.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "composition.hpp"
#include "material_terms.hpp"
#include "nuclides.hpp"
#include "shield_path.hpp"
#include "tables.hpp"

namespace vornel {
namespace {

// The lookups of neutron_cross_section and photon_cross_section, row search and all, with the
// energy's logarithm shared by every lookup of the call.
Result<double> neutron_sigma(std::string_view nuclide, const LookupEnergy& e) {
    const auto row = find_neutron_series(nuclide);
    if (!row) return fail(UnknownNuclide{std::string(nuclide)});
    return lookup_series_at(*row, nuclide, e);
}

Result<double> photon_sigma(std::string_view element, const LookupEnergy& e) {
    const auto row = find_photon_series(element);
    if (!row) return fail(UnknownElement{std::string(element)});
    return lookup_series_at(*row, element, e);
}

// An empty list gives 0. The loop stops at the first nuclide that lacks a neutron row or an atomic
// mass and returns that error.
Result<double> neutron_sum(std::span<const NuclideFraction> nuclides, const LookupEnergy& e) {
    double sum = 0.0;
    for (const NuclideFraction& n : nuclides) {
        const auto sigma = neutron_sigma(n.nuclide, e);
        if (!sigma) return sigma;
        const auto mass = atomic_mass(n.nuclide);
        if (!mass) return mass;
        sum += nuclide_term(*sigma, n.fraction, *mass);
    }
    return sum;
}

// The photon cross section is per atom of the element, and a resolved material lists the isotopes
// of one element next to each other, so a run of isotopes needs one lookup only.
Result<double> photon_sum(std::span<const NuclideFraction> nuclides, const LookupEnergy& e) {
    double sum = 0.0;
    std::string_view run_element;
    double run_sigma = 0.0;
    // in_run forces a lookup for the first nuclide whatever run_element starts as. An element that
    // comes back after a different one is looked up again, which costs time but gives the same
    // value.
    bool in_run = false;
    for (const NuclideFraction& n : nuclides) {
        const std::string_view element = element_of(n.nuclide);
        if (!in_run || element != run_element) {
            const auto sigma = photon_sigma(element, e);
            if (!sigma) return sigma;
            run_element = element;
            run_sigma = *sigma;
            in_run = true;
        }
        const auto mass = atomic_mass(n.nuclide);
        if (!mass) return mass;
        sum += nuclide_term(run_sigma, n.fraction, *mass);
    }
    return sum;
}

}  // namespace

Result<double> layer_sigma(const Layer& layer, const LookupEnergy& e, Particle particle) {
    if (!layer.material) return 0.0;
    const Material& material = *layer.material;
    // Borrow the material's own resolution; only a value made without one is resolved here.
    std::shared_ptr<const ResolvedMaterial> fresh;
    // fresh owns a resolution made here and resolved points into it, so fresh must stay alive for
    // every use of resolved below.
    const ResolvedMaterial* resolved = material.resolved.get();
    if (!resolved) {
        fresh = resolution(material);
        resolved = fresh.get();
    }
    if (!resolved->fractions) return fail(resolved->fractions.error());
    Result<double> sum = 0.0;
    // Prepared terms are used only when they exist and serve this particle; otherwise the
    // per-nuclide sums supply the value.
    if (const MaterialTerms* terms = prepared_terms(*resolved); terms && terms->serves(particle))
        sum = macroscopic_sum(*terms, e, particle);
    else if (particle == Particle::Neutron)
        sum = neutron_sum(*resolved->fractions, e);
    else
        sum = photon_sum(*resolved->fractions, e);
    if (!sum) return sum;
    return material.density * *sum;
}

Result<double> macroscopic_cross_section(const Layer& layer, double energy_ev, Particle particle) {
    // Repeats layer_sigma's void check so that a void layer never builds a LookupEnergy. The
    // energy itself is not checked here.
    if (!layer.material) return 0.0;
    return layer_sigma(layer, LookupEnergy(energy_ev), particle);
}

Result<double> transmission(std::span<const Layer> layers, Particle particle, double energy_ev) {
    if (energy_ev <= 0.0) return fail(InvalidEnergy{energy_ev});
    const auto path = shield_path(layers, energy_ev, particle);
    if (!path) return fail(path.error());
    return std::exp(-path->optical_thickness);
}

Result<double> transmission(std::span<const Layer> layers, Particle particle, const EnergySpec& energy) {
    if (energy.mono) return transmission(layers, particle, energy.energy);
    const auto total = spectrum_weight_sum(energy.lines);
    if (!total) return fail(total.error());
    const PreparedShield shield(layers, particle);
    double result = 0.0;
    // Each line's energy is checked when it is reached, so one bad line fails the whole call.
    // Weights 3 and 1 with transmissions 0.5 and 0.1 give 0.75 x 0.5 + 0.25 x 0.1 = 0.4.
    for (const Line& line : energy.lines) {
        if (line.energy <= 0.0) return fail(InvalidEnergy{line.energy});
        const auto path = shield.at(LookupEnergy(line.energy));
        if (!path) return fail(path.error());
        result += std::exp(-path->optical_thickness) * (line.weight / *total);
    }
    return result;
}

}  // namespace vornel
