// Constants and factors of the point kernels, each written once. The order of every product is part of
// the results: the direct calculations and the weight-window caches give the same bits because both
// go through these functions. Change an order here or nowhere.
#pragma once

#include <cmath>

namespace vornel::kernel {

inline constexpr double pi = 3.141592653589793;
inline constexpr double four_pi = 12.566370614359172;
inline constexpr double avogadro = 6.02214076e23;  // 1/mol
inline constexpr double barn_cm2 = 1e-24;
inline constexpr double pico = 1e-12;  // dose coefficients are in pSv cm^2

// 1/(4 pi r^2) of a point source seen through the whole shield of outer radius r.
inline double point_spreading(double r) { return 1.0 / ((four_pi * r) * r); }

// Dose (Sv per source particle) of a flux with dose coefficient h.
inline double point_dose(double h, double flux) { return (h * flux) * pico; }

// Atoms per cm^3 of a nuclide at this mass fraction of a material of this density (g/cm^3).
inline double number_density(double density, double fraction, double atomic_mass) {
    return density * fraction * avogadro / atomic_mass;
}

// Neutron flux at a shell's mid-radius after optical thickness tau_mid, with the build-up factor there.
inline double mid_radius_flux(double tau_mid, double mid_radius, double buildup) {
    return std::exp(-tau_mid) * (1.0 / (four_pi * (mid_radius * mid_radius))) * buildup;
}

// 1/(4 pi d^2) from a shell's mid-radius to the outer surface, d apart.
inline double shell_spreading(double distance) { return 1.0 / (four_pi * (distance * distance)); }

// Photons per source neutron emitted in a whole shell for a production cross section (barn).
inline double shell_emission(double cross_section, double number_density, double neutron_flux, double mid_radius,
                             double thickness) {
    return cross_section * number_density * barn_cm2 * neutron_flux * 4.0 * pi * mid_radius * mid_radius * thickness;
}

// Dose of one emitted photon line at the outer surface.
inline double line_dose(double emitted, double spreading, double attenuation, double h) {
    return emitted * spreading * attenuation * h * pico;
}

// Share of a continuum's photons in one bin of its spectrum (trapezoid of the spectral density).
inline double bin_weight(double width, double density_a, double density_b) {
    return width * 0.5 * (density_a + density_b);
}

// Dose of one continuum bin at the outer surface.
inline double bin_dose(double weight, double emitted, double spreading, double attenuation, double h) {
    return weight * emitted * spreading * attenuation * h * pico;
}

}  // namespace vornel::kernel
