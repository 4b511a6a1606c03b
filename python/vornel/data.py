"""Where the compiled neutron data comes from.

Each nuclide row of the neutron cross-section table (and its photon-production record, if any) was
generated from one evaluation; `provenance` tells which one and how it was processed.
"""

from __future__ import annotations

import copy

from ._provenance import NEUTRON_PROVENANCE

__all__ = ["provenance", "neutron_nuclides"]


def provenance(nuclide: str) -> dict:
    """Source of the neutron data of `nuclide` ("Fe56", "Ag110_m1", "n1").

    Keys: "library", "format" ("endf6", "openmc-hdf5", "pendf" or "csv"), "file", "archive",
    "temperature_k" (0.0 for resonances reconstructed at 0 K), "processing", "tolerance" (relative
    interpolation tolerance of the thinned row), "energy_range_ev", "points", "photon_production"
    (whether a photon-production record exists) and, where they apply, "photon_data", "photon_lines",
    "photon_continua", "photon_notes", "library_note", "mat". The dict is a fresh copy.

    Raises KeyError for a name without a neutron row.
    """
    try:
        entry = NEUTRON_PROVENANCE[nuclide]
    except KeyError:
        raise KeyError(f"no neutron data for nuclide {nuclide!r}") from None
    return copy.deepcopy(entry)


def neutron_nuclides() -> list[str]:
    """Names of all nuclides with a neutron row, in the table's (byte-wise) order."""
    return list(NEUTRON_PROVENANCE)
