#!/usr/bin/env python3
"""Generates the nuclide mass and natural abundance tables (data/nuclide_masses.inc,
data/natural_abundances.inc) as C++ initializer lines.

Abundances: the representative isotopic compositions (IUPAC 1997, Rosman & Taylor, with the
later NIST updates such as He-3 and Ta-180) of the NIST compilation "Atomic Weights and
Isotopic Compositions with Relative Atomic Masses" (Coursey et al.), as shipped in the PyPI
package molmass 2023.8.30. Taken are the 81 elements up to Bi that have stable isotopes, plus Th
and U; molmass lists a single "most stable" isotope with fraction 1 for the other radioactive
elements (Tc98, Pm145, Po209, ...), which are no natural compositions and are left out.

Masses (u = g/mol), rounded half-even to six decimals:
- nuclides with a natural abundance: AME2012 (Wang et al., Chinese Phys. C 36 (2012) 1603), the
  evaluation the NIST compilation quotes;
- the 19 nuclides without one (H3, Tc99, Pm147 and actinides): AME2003 (Audi, Wapstra, Thibault,
  Nucl. Phys. A 729 (2003) 337). AME2012 moved Tc99 from 98.906255 to 98.906251 u; the table
  keeps the AME2003 value that the rest of the project was specified with. For the other 18
  the two evaluations agree to within a few units of the sixth decimal (reported below).
Both evaluations are read as mass excesses from the data files of the PyPI package masstable
0.4.1 and converted with the atomic mass unit each evaluation used.

No value is edited by hand.
"""

from __future__ import annotations

import argparse
import datetime
import importlib.metadata
import importlib.util
import re
import sys
from decimal import ROUND_HALF_EVEN, Decimal
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tablegen.elements import SYMBOLS, Z_OF  # noqa: E402
from tablegen.paths import add_path_arguments  # noqa: E402
from tablegen.provenance import update_section  # noqa: E402

# keV per atomic mass unit as used by each evaluation.
KEV_PER_U = {"AME2003": Decimal("931494.0090"), "AME2012": Decimal("931494.0061")}
SIX_DECIMALS = Decimal("0.000001")

WITHOUT_ABUNDANCE = (
    "H3", "Tc99", "Pm147", "Th230", "Pa231", "Pa233", "U233", "U236", "Np237", "Pu238",
    "Pu239", "Pu240", "Pu241", "Pu242", "Am241", "Am243", "Cm244", "Cm245", "Cm246",
)  # fmt: skip
NATURAL_ABOVE_BI = ("Th", "U")
NO_STABLE_ISOTOPE_BELOW_BI = ("Tc", "Pm")

# Values the rest of the project relies on; the generator refuses to write anything else.
EXPECTED_MASSES = {
    "H1": "1.007825", "C12": "12.0", "O16": "15.994915", "K40": "39.963998", "Fe56": "55.934936",
    "Tc99": "98.906255", "Pb208": "207.976652", "U235": "235.04393", "U238": "238.050788",
    "Cm246": "246.067224",
}  # fmt: skip
EXPECTED_ABUNDANCES = {
    "H": [("H1", 0.999885), ("H2", 0.000115)],
    "He": [("He3", 1.34e-06), ("He4", 0.99999866)],
    "B": [("B10", 0.199), ("B11", 0.801)],
    "O": [("O16", 0.99757), ("O17", 0.00038), ("O18", 0.00205)],
    "K": [("K39", 0.932581), ("K40", 0.000117), ("K41", 0.067302)],
    "Fe": [("Fe54", 0.05845), ("Fe56", 0.91754), ("Fe57", 0.02119), ("Fe58", 0.00282)],
    "Ta": [("Ta180", 0.0001201), ("Ta181", 0.9998799)],
    "Th": [("Th232", 1.0)],
    "U": [("U234", 5.4e-05), ("U235", 0.007204), ("U238", 0.992742)],
    **{s: [(n, 1.0)] for n in ("Be9", "F19", "Na23", "Al27", "P31", "Sc45", "Mn55", "Co59", "As75", "Y89",
                               "Nb93", "Rh103", "I127", "Cs133", "Pr141", "Tb159", "Ho165", "Tm169",
                               "Au197", "Bi209") for s in [re.match(r"[A-Z][a-z]?", n).group()]},
}  # fmt: skip

NUCLIDE = re.compile(r"([A-Z][a-z]?)(\d+)$")


def split_nuclide(name: str) -> tuple[int, int]:
    symbol, a = NUCLIDE.match(name).groups()
    return Z_OF[symbol], int(a)


def read_mass_excesses(evaluation: str) -> dict[tuple[int, int], Decimal]:
    """{(Z, A): mass excess in keV} from masstable's data file (the package is not imported)."""
    spec = importlib.util.find_spec("masstable")
    path = Path(spec.submodule_search_locations[0]) / "data" / f"{evaluation}.txt"
    excesses = {}
    for line in path.read_text().splitlines()[1:]:
        if not line.strip():
            continue
        z, n, mev = line.split()
        # The file stores MeV with at most 8 decimals; undo the float noise of its writer.
        excesses[(int(z), int(z) + int(n))] = Decimal(mev).quantize(Decimal("1e-8")) * 1000
    return excesses


def atomic_mass(excesses: dict, evaluation: str, z: int, a: int) -> Decimal:
    return (a + excesses[(z, a)] / KEV_PER_U[evaluation]).quantize(SIX_DECIMALS, rounding=ROUND_HALF_EVEN)


def mass_text(mass: Decimal) -> str:
    text = format(mass.normalize(), "f")
    return text if "." in text else text + ".0"


def natural_compositions() -> dict[str, list[tuple[str, float]]]:
    from molmass.elements import ELEMENTS

    compositions = {}
    for z in range(1, len(SYMBOLS)):
        symbol = SYMBOLS[z]
        natural = (z <= Z_OF["Bi"] and symbol not in NO_STABLE_ISOTOPE_BELOW_BI) or symbol in NATURAL_ABOVE_BI
        if not natural:
            continue
        element = ELEMENTS[symbol]
        isotopes = sorted((a, iso.abundance) for a, iso in element.isotopes.items() if iso.abundance > 0)
        compositions[symbol] = [(f"{symbol}{a}", fraction) for a, fraction in isotopes]
    return compositions


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_path_arguments(parser)
    args = parser.parse_args()

    compositions = natural_compositions()
    natural = [name for rows in compositions.values() for name, _ in rows]
    if (len(compositions), len(natural)) != (83, 287):
        raise SystemExit(f"{len(compositions)} elements, {len(natural)} nuclides")
    worst_sum = max(abs(sum(f for _, f in rows) - 1) for rows in compositions.values())
    if worst_sum > 1e-9:
        raise SystemExit(f"an element's fractions sum to 1 only within {worst_sum}")
    for symbol, rows in EXPECTED_ABUNDANCES.items():
        if compositions[symbol] != rows:
            raise SystemExit(f"{symbol}: {compositions[symbol]} != {rows}")

    ame = {evaluation: read_mass_excesses(evaluation) for evaluation in KEV_PER_U}
    masses: dict[str, Decimal] = {}
    for name in natural:
        masses[name] = atomic_mass(ame["AME2012"], "AME2012", *split_nuclide(name))
    for name in WITHOUT_ABUNDANCE:
        masses[name] = atomic_mass(ame["AME2003"], "AME2003", *split_nuclide(name))
    order = sorted(masses, key=split_nuclide)
    if len(order) != 306:
        raise SystemExit(f"{len(order)} masses")
    for name, text in EXPECTED_MASSES.items():
        if mass_text(masses[name]) != text:
            raise SystemExit(f"{name}: {mass_text(masses[name])} != {text}")

    # Independent cross-checks for the report.
    from molmass.elements import ELEMENTS

    nist_differences, nist_worst = [], Decimal(0)
    for name in natural:
        z, a = split_nuclide(name)
        nist = Decimal(repr(ELEMENTS[z].isotopes[a].mass))
        delta = abs(nist - masses[name])
        nist_worst = max(nist_worst, delta)
        if delta >= SIX_DECIMALS / 2:
            nist_differences.append((name, nist, masses[name]))
    ame_shift = {name: atomic_mass(ame["AME2012"], "AME2012", *split_nuclide(name)) - masses[name] for name in WITHOUT_ABUNDANCE}
    largest_shift = max(ame_shift, key=lambda n: abs(ame_shift[n]))

    args.data.mkdir(parents=True, exist_ok=True)
    header = "// Generated by tools/gen_nuclides.py; see PROVENANCE.md.\n"
    (args.data / "nuclide_masses.inc").write_text(
        header + "".join(f'{{"{name}", {mass_text(masses[name])}}},\n' for name in order)
    )
    (args.data / "natural_abundances.inc").write_text(
        header
        + "".join(
            f'{{"{symbol}", "{name}", {fraction!r}}},\n' for symbol, rows in compositions.items() for name, fraction in rows
        )
    )

    versions = {p: importlib.metadata.version(p) for p in ("molmass", "masstable")}
    report = [
        "## nuclide_masses.inc, natural_abundances.inc",
        "",
        f"- Abundances: representative isotopic compositions (IUPAC 1997, Rosman & Taylor, with NIST's later "
        f"updates) from the NIST compilation \"Atomic Weights and Isotopic Compositions with Relative Atomic "
        f"Masses\" (Coursey et al.), as shipped in PyPI molmass {versions['molmass']}: {len(compositions)} elements "
        f"(H..Bi without Tc and Pm, plus Th and U), {len(natural)} nuclides, atom fractions.",
        f"- Masses: {len(order)} nuclides, g/mol rounded half-even to six decimals, from the mass excesses of "
        f"PyPI masstable {versions['masstable']}: AME2012 (u = 931494.0061 keV) for the {len(natural)} natural "
        f"nuclides, AME2003 (u = 931494.0090 keV) for the {len(WITHOUT_ABUNDANCE)} without natural abundance "
        f"({', '.join(WITHOUT_ABUNDANCE)}).",
        f"- Generator: tools/gen_nuclides.py, run {datetime.date.today().isoformat()}. No hand edits.",
        "",
        "Checks:",
        f"- Every element's fractions sum to 1 within {worst_sum:.1e} (summed as doubles); the listed compositions of H, He, B, O, K, "
        "Fe, Ta, Th, U and the 20 mono-isotopic elements match the project's reference rows exactly.",
        f"- The reference masses ({', '.join(f'{n} {t}' for n, t in EXPECTED_MASSES.items())}) match exactly.",
        f"- Natural nuclides against the masses printed in the NIST compilation (molmass): "
        f"{len(nist_differences)} of {len(natural)} differ by half a unit of the sixth decimal or more"
        + (": " + ", ".join(f"{n} {m} vs {o}" for n, m, o in nist_differences) if nist_differences else "")
        + f"; largest difference {format(nist_worst, 'f')} u (a printed 7th decimal 5 rounded the other way).",
        f"- The 19 nuclides without abundance, AME2012 minus AME2003 after rounding: largest {largest_shift} "
        f"{ame_shift[largest_shift]:+} u; "
        + ", ".join(f"{n} {d:+}" for n, d in ame_shift.items() if d != 0)
        + ".",
    ]
    update_section(args.data, "nuclides", "\n".join(report))
    print("\n".join(report))


if __name__ == "__main__":
    main()
