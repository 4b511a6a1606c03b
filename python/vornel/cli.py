"""Command-line entry point: ``python -m vornel`` / ``vornel``."""

from __future__ import annotations

import argparse
import sys

import vornel_core as core

# Ordinary concrete (PNNL-15870 Rev. 1, "Concrete, Ordinary (NBS 04)"), mass fractions, 2.30 g/cm3.
_DEMO_CONCRETE = {"H": 0.005558, "O": 0.498077, "Si": 0.315913, "Ca": 0.082941, "Al": 0.045636,
                  "Na": 0.017101, "Fe": 0.012321, "K": 0.019255, "Mg": 0.002565, "C": 0.000000001}


def _demo(out) -> int:
    concrete = core.Material({k: v for k, v in _DEMO_CONCRETE.items() if v > 1e-6}, 2.30)
    steel = core.Material({"Fe": 0.9885, "C": 0.005, "Mn": 0.0065}, 7.82)
    lead = core.Material({"Pb": 1.0}, 11.35)
    layers = [core.Layer(30.0, concrete), core.Layer(5.0, steel), core.Layer(2.0, lead)]
    source = core.Source("photon", [(1.1732e6, 0.9985), (1.3325e6, 0.9998)])
    activity_bq = 3.7e10
    photons_per_s = activity_bq * 1.9983
    out.write("vornel demo: Co-60 point source (1 Ci) behind 30 cm concrete | 5 cm steel | 2 cm lead\n")
    out.write(f"{'geometry':>8}  {'transmission':>12}  {'flux /cm2/s':>12}  {'dose uSv/h':>12}\n")
    for geometry in ("AP", "PA", "LLAT", "RLAT", "ROT", "ISO"):
        r = core.calculate_dose(layers, source, geometry).scale(photons_per_s)
        out.write(f"{geometry:>8}  {r.transmission_fraction:12.4e}  {r.flux:12.4e}  {r.dose * 3.6e9:12.4e}\n")
    return 0


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="vornel", description="Point-kernel radiation-shielding calculations.")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("demo", help="run a built-in example calculation")
    args = parser.parse_args(argv)
    if args.command == "demo":
        return _demo(sys.stdout)
    return 2
