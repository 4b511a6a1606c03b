"""Room-temperature (293.6 K) neutron totals against published thermal data and the free-gas kernel."""

import math

import pytest

from vornel import data

KT = 8.617333e-5 * 293.6   # eV at 293.6 K (Boltzmann constant, CODATA 2018)
A_H1 = 1.007825 / 1.008665  # target-to-neutron mass ratio of hydrogen-1
SIGMA_FREE_H1 = 20.49       # b: free-atom scattering, Sears' bound 82.03 b times (A/(A+1))^2
CAPTURE_H1 = 0.3326         # b at 0.0253 eV (Mughabghab), 1/v


def free_gas_scattering(sigma_free, mass_ratio, energy):
    """Effective cross section of a constant free-atom scatterer in a Maxwellian gas at 293.6 K.

    Averaging the relative-speed collision rate over the target's Maxwell distribution gives
    sigma0 * [(1 + 1/(2a^2)) erf(a) + exp(-a^2) / (a sqrt(pi))] with a^2 = A E / kT; it tends to sigma0
    for E >> kT/A and grows as 1/v below (the moving targets hit slow neutrons more often)."""
    a = math.sqrt(mass_ratio * energy / KT)
    return sigma_free * ((1 + 1 / (2 * a * a)) * math.erf(a) + math.exp(-a * a) / (a * math.sqrt(math.pi)))


def hydrogen_total(energy):
    # The free-gas average leaves a 1/v capture unchanged.
    return free_gas_scattering(SIGMA_FREE_H1, A_H1, energy) + CAPTURE_H1 * math.sqrt(0.0253 / energy)


@pytest.mark.parametrize(
    ("nuclide", "energy", "expected"),
    [
        # a^2 = 0.999 at 0.0253 eV: elastic 20.49 b x 1.472 = 30.16 b, plus 0.33 b capture = 30.5 b.
        ("H1", 0.0253, hydrogen_total(0.0253)),
        # Deep in the 1/v regime (a^2 = 0.04): elastic x 5.75, about 119.5 b in all.
        ("H1", 1e-3, hydrogen_total(1e-3)),
        # Well above kT the gas hardly matters: 20.49 b x 1.013 plus 0.05 b capture.
        ("H1", 1.0, hydrogen_total(1.0)),
        # (n,alpha) 3842 b (1/v, so unchanged by the gas motion) plus about 2.2 b scattering and 0.5 b
        # capture (Mughabghab).
        ("B10", 0.0253, 3845.0),
        # Capture 98.65 b plus scattering 7.9 b (Mughabghab); the 4.9 eV resonance lies far enough above
        # thermal that 293.6 K Doppler broadening does not reach 0.0253 eV.
        ("Au197", 0.0253, 98.65 + 7.9),
    ],
)
def test_room_temperature_totals(nuclide, energy, expected):
    assert data.neutron_cross_section(nuclide, energy) == pytest.approx(expected, rel=0.03)

