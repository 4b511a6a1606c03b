"""The compiled reference data: lookups, and where the neutron data comes from.

>>> from vornel import data
>>> data.photon_cross_section("Pb", 1e6)          # barn per atom
>>> data.mass_attenuation("H2O", 662e3)           # cm^2/g
>>> data.mass_attenuation(vornel.materials.get("concrete"), 1.25e6)
>>> data.dose_coefficient("photon", "AP", 1e6)    # pSv cm^2
>>> data.natural_abundances("Fe")                 # [("Fe54", 0.05845), ...]

These are the tables and the interpolation the calculations use (log-log between tabulated
points, steps at absorption edges, no extrapolation). A lookup outside a table, or of a name the
tables lack, raises ValueError with the same text a calculation would give, for example
"unknown element: Og" or "energy 0.5 eV is outside data range [1, 100000000000] for nuclide Fe".

Each nuclide row of the neutron cross-section table (and its photon-production record, if any) was
generated from one evaluation; `provenance` tells which one and how it was processed.
"""

from __future__ import annotations

import copy
import functools

import vornel_core

from ._lookup import (
    atomic_mass,
    dose_coefficient,
    element_of,
    natural_abundances,
    neutron_cross_section,
    photon_cross_section,
)

__all__ = [
    "atomic_mass",
    "dose_coefficient",
    "element_of",
    "mass_attenuation",
    "natural_abundances",
    "neutron_cross_section",
    "neutron_nuclides",
    "photon_cross_section",
    "provenance",
]

_AVOGADRO = 6.02214076e23  # 1/mol
_BARN = 1e-24  # cm^2


def mass_attenuation(material: vornel_core.Material | str, energy_ev: float) -> float:
    """Photon mass attenuation coefficient mu/rho (cm^2/g, coherent scattering included).

    `material` is a ``vornel_core.Material`` (its density does not enter) or a composition key as
    a Material takes it: an element symbol ("Pb", natural isotopic composition), a nuclide
    ("Fe56") or a chemical formula ("H2O"). The sum over the material's nuclide mass fractions
    w_i of w_i * N_A / A_i times the element's cross section per atom, as in the calculations,
    so mass_attenuation(m, E) * m.density is the attenuation coefficient (1/cm) of a layer of m.
    """
    if isinstance(material, str):
        material = vornel_core.Material({material: 1.0}, 1.0)
    elif not isinstance(material, vornel_core.Material):
        raise TypeError(f"material must be a vornel_core.Material or a str, not {type(material).__name__}")
    total = 0.0
    for nuclide, fraction in material.nuclide_mass_fractions().items():
        sigma = photon_cross_section(element_of(nuclide), energy_ev)
        total += sigma * fraction / atomic_mass(nuclide)
    return total * _BARN * _AVOGADRO


@functools.cache
def _neutron_provenance() -> dict:
    # The generated table is large (one entry per neutron row): read only when asked for.
    from ._provenance import NEUTRON_PROVENANCE

    return NEUTRON_PROVENANCE


def provenance(nuclide: str) -> dict:
    """Source of the neutron data of `nuclide` ("Fe56", "Ag110_m1", "n1").

    Keys: "library", "format" ("endf6", "openmc-hdf5", "pendf" or "csv"), "file", "archive",
    "temperature_k" (293.6 for ENDF-6 rows, Doppler-broadened with NJOY BROADR), "processing", "tolerance" (relative
    interpolation tolerance of the thinned row below 1 MeV; 0.1 % above), "max_error" (largest relative
    error of the row against its source data), "energy_range_ev", "points", "photon_production"
    (whether a photon-production record exists) and, where they apply, "photon_data", "photon_lines",
    "photon_continua", "photon_notes", "library_note", "mat". The dict is a fresh copy.

    Raises KeyError for a name without a neutron row.
    """
    try:
        entry = _neutron_provenance()[nuclide]
    except KeyError:
        raise KeyError(f"no neutron data for nuclide {nuclide!r}") from None
    return copy.deepcopy(entry)


def neutron_nuclides() -> list[str]:
    """Names of all nuclides with a neutron row, in the table's (byte-wise) order."""
    return list(_neutron_provenance())
