"""Provenance of the compiled neutron data, as the package reports it."""

import pytest

from vornel import data


@pytest.mark.parametrize(
    ("nuclide", "library", "fmt", "photons"),
    [
        ("H1", "ENDF/B-VIII.1", "endf6", True),       # capture photon given in MF6
        ("Fe56", "TENDL-2019", "endf6", True),        # missing from VIII.1 here: supplement
        ("Fe54", "ENDF/B-VII.1", "openmc-hdf5", True),
        ("Mn55", "NJOY-processed pointwise tape", "pendf", False),
        ("Ni58", "ENDF/B-VIII", "csv", False),
        ("Ag110_m1", "ENDF/B-VIII.1", "endf6", True),
    ],
)
def test_sources(nuclide, library, fmt, photons):
    p = data.provenance(nuclide)
    assert (p["library"], p["format"], p["photon_production"]) == (library, fmt, photons)
    assert p["energy_range_ev"][0] == pytest.approx(1e-5)
    assert p["points"] >= 2


def test_temperatures_follow_the_format():
    assert data.provenance("O16")["temperature_k"] == 293.6  # reconstructed at 0 K, then Doppler-broadened
    assert data.provenance("Fe56")["temperature_k"] == 293.6
    assert data.provenance("Fe54")["temperature_k"] == 294.0
    assert data.provenance("Pt194")["temperature_k"] == 300.0


def test_unknown_nuclide_and_copies():
    with pytest.raises(KeyError, match="W184"):
        data.provenance("W184")  # no evaluation in any source
    p = data.provenance("U235")
    p["library"] = "changed"
    assert data.provenance("U235")["library"] != "changed"


def test_names_in_byte_order():
    names = data.neutron_nuclides()
    assert names == sorted(names, key=str.encode)
    assert "n1" == names[-1]
