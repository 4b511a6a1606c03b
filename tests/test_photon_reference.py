"""Photon mass attenuation coefficients of the compiled table against NIST XCOM.

The reference (tests/data/xcom_reference.csv, written by tools/gen_xcom_fixture.py) is XCOM, an
evaluation independent of the ENDF/B-VIII.1 photo-atomic data behind the table; its header names
the files it was taken from. Tolerances:

- 1 % from 100 keV to 100 GeV above every absorption edge of the material, and 0.4 % on average
  over those energies;
- 3 % from 10 keV up, and just below a K edge (U at 100 keV): there the photoelectric effect of the
  outer shells dominates, where the two evaluations differ most (up to 2.7 %). The fixture holds no
  energy within 10 % of an edge.
"""

import csv
from pathlib import Path

import pytest
import vornel_core

from vornel import data

FIXTURE = Path(__file__).parent / "data" / "xcom_reference.csv"


def load_fixture():
    with FIXTURE.open() as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    by_material = {}
    for row in rows:
        by_material.setdefault(row["material"], []).append(row)
    return by_material


REFERENCE = load_fixture()


def tolerance(row):
    energy = float(row["energy_ev"])
    return 0.01 if energy >= 1e5 and not row["next_edge_ev"] else 0.03


def our_mass_attenuation(row):
    fractions = {symbol: float(w) for symbol, w in (item.split(":") for item in row["composition"].split(";"))}
    material = row["material"] if len(fractions) == 1 else vornel_core.Material(fractions, 1.0)
    return data.mass_attenuation(material, float(row["energy_ev"]))


def test_fixture_spans_the_shielding_range():
    elements = {m for m, rows in REFERENCE.items() if ";" not in rows[0]["composition"]}
    assert {"H", "C", "O", "Al", "Fe", "Cu", "Sn", "W", "Pb", "U"} <= elements
    energies = {float(r["energy_ev"]) for rows in REFERENCE.values() for r in rows}
    assert min(energies) == 1e4 and max(energies) == 1e11


@pytest.mark.parametrize("material", sorted(REFERENCE))
def test_mass_attenuation_agrees_with_xcom(material):
    misses, ratios = [], []
    for row in REFERENCE[material]:
        ours, xcom = our_mass_attenuation(row), float(row["total"])
        if abs(ours / xcom - 1) > tolerance(row):
            misses.append(f"{row['energy_ev']} eV: {ours:.5g} vs XCOM {xcom:.5g} ({100 * (ours / xcom - 1):+.2f} %)")
        if tolerance(row) == 0.01:
            ratios.append(ours / xcom)
    assert not misses, f"{material}: " + "; ".join(misses)
    # Over the 1 % band the two evaluations agree on average much better than that; a systematic
    # offset (an atomic weight, a constant) would show here first.
    assert sum(ratios) / len(ratios) == pytest.approx(1.0, abs=0.004)
