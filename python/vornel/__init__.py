"""vornel: point-kernel radiation-shielding calculations.

The numerical core is the compiled extension ``vornel_core``; this package re-exports its
classes and functions and adds the user layer (materials library, radionuclide sources, CLI).
"""

from vornel_core import (  # noqa: F401
    BuildupFit,
    BuildupModel,
    BuildupResult,
    CalcResult,
    GridDiagnostics,
    InterpolationResult,
    Layer,
    Material,
    Quantity,
    SecondaryGammaResult,
    Source,
    WeightWindowPlan,
    auto_energy_bounds,
    build_radial_grid,
    build_weight_windows_maybe,
    calculate_dose,
    calculate_flux,
    calculate_neutron_dose_rate,
    calculate_neutron_transmission_fraction,
    calculate_neutron_uncollided_flux,
    calculate_photon_dose_rate,
    calculate_photon_transmission_fraction,
    calculate_photon_uncollided_flux,
    calculate_secondary_photon_dose,
    calculate_transmission,
    grid_diagnostics,
    importance_at,
)

__version__ = "0.1.0"

__all__ = [
    "BuildupFit",
    "BuildupModel",
    "BuildupResult",
    "CalcResult",
    "GridDiagnostics",
    "InterpolationResult",
    "Layer",
    "Material",
    "Quantity",
    "SecondaryGammaResult",
    "Source",
    "WeightWindowPlan",
    "auto_energy_bounds",
    "build_radial_grid",
    "build_weight_windows_maybe",
    "calculate_dose",
    "calculate_flux",
    "calculate_neutron_dose_rate",
    "calculate_neutron_transmission_fraction",
    "calculate_neutron_uncollided_flux",
    "calculate_photon_dose_rate",
    "calculate_photon_transmission_fraction",
    "calculate_photon_uncollided_flux",
    "calculate_secondary_photon_dose",
    "calculate_transmission",
    "grid_diagnostics",
    "importance_at",
]
