// One-ray point kernel for capture photons: everything a layer emits starts at its mid-radius and runs
// straight out to the outer surface, attenuated by the uncollided exponential only (no photon build-up).
#include "secondary_gamma.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "attenuation.hpp"
#include "capture_gamma.hpp"
#include "composition.hpp"
#include "flux_dose.hpp"
#include "kernel_factors.hpp"
#include "nuclides.hpp"
#include "photon_paths.hpp"
#include "tables.hpp"

namespace vornel {
namespace {

// Where the neutrons of one material layer are captured, seen from the outer surface.
struct EmittingShell {
    std::size_t index;
    double thickness;
    double density;
    double mid_radius;
    double neutron_flux;  // at the mid-radius, neutron build-up included
    double geometric;     // 1/(4 pi d^2), d from the mid-radius to the outer surface
};

// Photons per source neutron emitted in the whole shell for a production cross section (barn).
double shell_emission(double cross_section, double number_density, const EmittingShell& shell) {
    return kernel::shell_emission(cross_section, number_density, shell.neutron_flux, shell.mid_radius,
                                  shell.thickness);
}

// Each contribution goes straight onto the running total: the order of the additions is part of the result.
Result<double> discrete_line_dose(std::string_view nuclide, double neutron_energy, double number_density,
                                  const EmittingShell& shell, PhotonPaths& paths, double dose) {
    for (const auto& [photon_energy, cross_section] : capture_gamma_lines(nuclide, neutron_energy)) {
        const double emitted = shell_emission(cross_section, number_density, shell);
        const std::size_t slot = paths.slot_of(photon_energy);
        // The attenuation is asked for before the dose coefficient: a line that cannot be attenuated ends
        // the calculation even when it would have been dropped for want of a dose coefficient.
        const auto attenuation = paths.line_attenuation(slot, shell.index);
        if (!attenuation) return attenuation;
        const auto h = paths.photon_dose_coefficient(slot);
        if (!h) continue;
        dose += kernel::line_dose(emitted, shell.geometric, *attenuation, *h);
    }
    return dose;
}

// Trapezoid per bin, with attenuation and dose coefficient taken at the bin midpoint.
double continuum_dose(std::string_view nuclide, double neutron_energy, double number_density,
                      const EmittingShell& shell, PhotonPaths& paths, double dose) {
    for (const auto& continuum : capture_gamma_continua(nuclide, neutron_energy)) {
        const auto& grid = continuum.energies;
        const auto& density = continuum.densities;
        if (grid.size() < 2) continue;
        const double emitted = shell_emission(continuum.cross_section, number_density, shell);
        const std::size_t points = std::min(grid.size(), density.size());
        for (std::size_t i = 0; i + 1 < points; ++i) {
            const double width = grid[i + 1] - grid[i];
            if (width <= 0.0) continue;
            const double midpoint = 0.5 * (grid[i] + grid[i + 1]);
            if (midpoint <= 0.0) continue;
            const std::size_t slot = paths.slot_of(midpoint);
            // A bin without a dose coefficient adds nothing, so its attenuation is not worth forming.
            const auto h = paths.photon_dose_coefficient(slot);
            if (!h) continue;
            const double attenuation = paths.bin_attenuation(slot, shell.index);
            dose += kernel::bin_dose(kernel::bin_weight(width, density[i], density[i + 1]), emitted, shell.geometric,
                                     attenuation, *h);
        }
    }
    return dose;
}

// Adds the photon dose of one material layer to `dose`, nuclide by nuclide, lines before continua.
Result<double> shell_dose(const Material& material, const EmittingShell& shell, double neutron_energy,
                          PhotonPaths& paths, double dose) {
    // The material's own resolution, read in place: no copy of the nuclide list per shell.
    const auto resolved = resolution(material);
    if (!resolved->fractions) return std::unexpected(resolved->fractions.error());
    for (const auto& nf : *resolved->fractions) {
        const auto mass = atomic_mass(nf.nuclide);
        if (!mass) return std::unexpected(mass.error());
        const double number_density = kernel::number_density(shell.density, nf.fraction, *mass);
        auto with_lines = discrete_line_dose(nf.nuclide, neutron_energy, number_density, shell, paths, dose);
        if (!with_lines) return with_lines;
        dose = *with_lines;
        dose = continuum_dose(nf.nuclide, neutron_energy, number_density, shell, paths, dose);
    }
    return dose;
}

}  // namespace

Result<SecondaryGammaRecord> compute_secondary_gamma(std::span<const Layer> layers, double neutron_energy_ev,
                                                     std::string_view geometry, const BuildupModel& neutron_buildup) {
    if (neutron_energy_ev <= 0.0) return fail(InvalidEnergy{neutron_energy_ev});
    double total_distance = 0.0;
    for (const auto& layer : layers) total_distance += layer.thickness;

    const auto surface = flux_at_energy(layers, neutron_energy_ev, Particle::Neutron, neutron_buildup);
    if (!surface) return std::unexpected(surface.error());
    const auto h_neutron = dose_coefficient(Particle::Neutron, geometry, neutron_energy_ev);
    if (!h_neutron) return std::unexpected(h_neutron.error());

    // Neutron sigma per layer, taken once: a second lookup at the same energy gives the same value.
    std::vector<double> sigma_n(layers.size());
    std::vector<double> tau_n(layers.size() + 1, 0.0);
    std::vector<double> radius(layers.size() + 1, 0.0);
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const auto sigma = macroscopic_cross_section(layers[k], neutron_energy_ev, Particle::Neutron);
        if (!sigma) return std::unexpected(sigma.error());
        sigma_n[k] = *sigma;
        tau_n[k + 1] = tau_n[k] + *sigma * layers[k].thickness;
        radius[k + 1] = radius[k] + layers[k].thickness;
    }

    PhotonPaths paths(layers, geometry);
    double photon_dose = 0.0;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const Layer& layer = layers[k];
        if (!layer.material) continue;
        const double t = layer.thickness;
        const double mid_radius = radius[k] + 0.5 * t;
        const double tau_mid = tau_n[k] + sigma_n[k] * 0.5 * t;
        const double buildup = buildup_value(neutron_buildup, tau_mid);
        const double flux_mid = kernel::mid_radius_flux(tau_mid, mid_radius, buildup);
        const double geometric = kernel::shell_spreading(total_distance - mid_radius);
        const EmittingShell shell{k, t, layer.material->density, mid_radius, flux_mid, geometric};
        auto dose = shell_dose(*layer.material, shell, neutron_energy_ev, paths, photon_dose);
        if (!dose) return std::unexpected(std::move(dose.error()));
        photon_dose = *dose;
    }

    SecondaryGammaRecord record;
    record.neutron_dose = kernel::point_dose(*h_neutron, surface->flux);
    record.secondary_photon_dose = photon_dose;
    record.total_dose = record.neutron_dose + photon_dose;
    record.total_distance_cm = total_distance;
    record.source_strength = 1.0;
    return record;
}

}  // namespace vornel
