#!/usr/bin/env python3
"""Writes tests/data/xcom_reference.csv: NIST XCOM mass attenuation coefficients for the tests.

XCOM (M.J. Berger, J.H. Hubbell, S.M. Seltzer et al., NIST Standard Reference Database 8) is an
evaluation independent of the ENDF/B-VIII.1 (EPICS2023) photon table the module embeds, so the
photon tests check the embedded table and its lookup against it. The XCOM tabulations are read from
the `attdata/<symbol>.mat` files that Debian's `pymca-data` package ships (PyMca's copy of XCOM
output: per element the energy list in MeV and five partial mass attenuation coefficients in cm2/g:
coherent, incoherent, photoelectric, pair production in the nuclear and in the electron field).
NIST data are in the public domain.

Only XCOM's own grid energies are written (PyMca's extra energies, attdata/EGRID.TXT, are
interpolated by XCOM and are left out), and only energies at least EDGE_MARGIN away from every
absorption edge of the material's elements (an edge is an energy listed twice in the file). Each row
names the next edge above its energy, if any, so that tests can tell the energies below an edge
(where the photoelectric effect of the outer shells dominates and evaluations differ most).
Mixtures are the mass-fraction-weighted sums of their elements, which is how XCOM forms them.

Needs `apt-get install pymca-data`; the tests need only the CSV written here.
"""

from __future__ import annotations

import argparse
import csv
import datetime
import hashlib
import io
import math
import subprocess
from dataclasses import dataclass
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[1]
DEFAULT_ATTDATA = Path("/usr/share/pymca/attdata")
DEFAULT_OUTPUT = REPO_ROOT / "tests" / "data" / "xcom_reference.csv"
PACKAGE = "pymca-data"

ELEMENTS = ("H", "C", "O", "Al", "Fe", "Cu", "Sn", "W", "Pb", "U")
# MeV; every one a point of XCOM's standard grid, 10 keV to the files' last energy (100 GeV).
ENERGIES_MEV = (
    0.01, 0.015, 0.02, 0.03, 0.04, 0.05, 0.06, 0.08, 0.1, 0.15, 0.2, 0.3, 0.5, 0.8,
    1.0, 1.25, 2.0, 3.0, 5.0, 10.0, 20.0, 50.0, 100.0, 1e3, 1e4, 1e5,
)
# An energy this close to an edge (relative) is left out: the two evaluations place edges and
# their fine structure differently, which is not what the tests are after.
EDGE_MARGIN = 0.10

# Mass fractions by element. Water from H2O with XCOM's atomic weights (H 1.00794, O 15.9994);
# ordinary concrete as NIST tabulates it for its mass attenuation coefficients (Hubbell & Seltzer,
# NISTIR 5632, "Concrete, Ordinary").
MIXTURES = {
    "water": {"H": 0.111894, "O": 0.888106},
    "concrete-ordinary": {
        "H": 0.022100, "C": 0.002484, "O": 0.574930, "Na": 0.015208, "Mg": 0.001266,
        "Al": 0.019953, "Si": 0.304627, "K": 0.010045, "Ca": 0.042951, "Fe": 0.006435,
    },
}

SECTIONS = (
    ("ENERGY LIST", "energy"),
    ("COHERENT SCATTERING CROSS SECTION", "coherent"),
    ("INCOHERENT SCATTERING CROSS SECTION", "incoherent"),
    ("PHOTOELECTRIC ABSORPTION CROSS SECTION", "photoelectric"),
    ("PAIR PROD. CROSS SECTION (ATOMIC NUCLEUS)", "pair_nuclear"),
    ("PAIR PROD. CROSS SECTION (ATOMIC ELECTRONS)", "pair_electron"),
)
PARTS = tuple(key for _, key in SECTIONS[1:])


@dataclass
class Tabulation:
    """One element's file: energies (MeV, file order) and the five partials (cm2/g)."""

    symbol: str
    columns: dict[str, list[float]]

    def edges(self) -> list[float]:
        """Energies listed twice with a jump of the photoelectric term (PyMca also lists some of
        its added energies twice, without a jump)."""
        e, pe = self.columns["energy"], self.columns["photoelectric"]
        return sorted({e[k] for k in range(len(e) - 1) if e[k] == e[k + 1] and pe[k + 1] > pe[k]})

    def at(self, energy: float) -> dict[str, float]:
        """The partials at a grid energy (tabulated once: not an edge)."""
        hits = [k for k, e in enumerate(self.columns["energy"]) if e == energy]
        if not hits:
            raise SystemExit(f"{self.symbol}: {energy} MeV is not tabulated")
        rows = {tuple(self.columns[p][k] for p in PARTS) for k in hits}
        if len(rows) != 1 or energy in self.edges():
            raise SystemExit(f"{self.symbol}: {energy} MeV is an edge")
        return dict(zip(PARTS, rows.pop()))


def read_mat(path: Path) -> Tabulation:
    # Name, 1, Z, 1.0, the number of edge-free segments, their lengths (wrapping after 12), then
    # the six titled sections.
    lines = path.read_text().splitlines()
    segment_count = int(lines[4])
    segments: list[int] = []
    row = 5
    while len(segments) < segment_count:
        segments += [int(v) for v in lines[row].split()]
        row += 1
    columns: dict[str, list[float]] = {}
    current = None
    for line in lines[row:]:
        title = line.strip()
        match = next((key for head, key in SECTIONS if title == head), None)
        if match:
            current = columns.setdefault(match, [])
        elif current is not None:
            current.extend(float(v) for v in title.split())
    if set(columns) != {key for _, key in SECTIONS} or any(len(v) != sum(segments) for v in columns.values()):
        raise SystemExit(f"{path}: unexpected layout")
    return Tabulation(path.stem, columns)


def read_extra_energies(attdata: Path) -> set[float]:
    """PyMca's own additions to XCOM's grid (first number: how many)."""
    numbers = (attdata / "EGRID.TXT").read_text().split()
    count = int(numbers[0])
    return {float(v) for v in numbers[1 : 1 + count]}


def near_edge(tab: Tabulation, energy: float) -> bool:
    return any(abs(energy / edge - 1) < EDGE_MARGIN for edge in tab.edges())


def next_edge(tabs: list[Tabulation], energy: float) -> float | None:
    above = [edge for tab in tabs for edge in tab.edges() if edge > energy]
    return min(above) if above else None


def package_version() -> str:
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE], capture_output=True, text=True, check=True)
        return out.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def composition_text(fractions: dict[str, float]) -> str:
    return ";".join(f"{s}:{w:g}" for s, w in fractions.items())


def rows_for(label: str, fractions: dict[str, float], tabs: dict[str, Tabulation]) -> list[list[str]]:
    rows = []
    for energy in ENERGIES_MEV:
        if any(near_edge(tabs[s], energy) for s in fractions):
            continue
        parts = {p: sum(w * tabs[s].at(energy)[p] for s, w in fractions.items()) for p in PARTS}
        total = sum(parts.values())
        edge = next_edge([tabs[s] for s in fractions], energy)
        rows.append([
            label, composition_text(fractions), f"{energy * 1e6:.10g}", "" if edge is None else f"{edge * 1e6:.10g}",
            *(f"{parts[p]:.5g}" for p in PARTS), f"{total:.5g}",
        ])
    return rows


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--attdata", type=Path, default=DEFAULT_ATTDATA, help=f"pymca-data's attdata directory (default: {DEFAULT_ATTDATA})")
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT, help=f"CSV to write (default: {DEFAULT_OUTPUT})")
    args = parser.parse_args()

    extra = read_extra_energies(args.attdata)
    if extra & set(ENERGIES_MEV):
        raise SystemExit(f"chosen energies include PyMca additions: {sorted(extra & set(ENERGIES_MEV))}")
    symbols = sorted({*ELEMENTS, *(s for m in MIXTURES.values() for s in m)})
    tabs = {s: read_mat(args.attdata / f"{s}.mat") for s in symbols}
    for label, fractions in MIXTURES.items():
        if not math.isclose(sum(fractions.values()), 1.0, abs_tol=2e-6):
            raise SystemExit(f"{label}: mass fractions sum to {sum(fractions.values())}")

    rows = [r for s in ELEMENTS for r in rows_for(s, {s: 1.0}, tabs)]
    rows += [r for label, fractions in MIXTURES.items() for r in rows_for(label, fractions, tabs)]

    header = [
        "NIST XCOM mass attenuation coefficients (cm2/g), for the photon cross-section tests.",
        "Source: NIST XCOM (Berger, Hubbell, Seltzer et al., NIST Standard Reference Database 8; public domain),",
        f"as shipped in Debian package {PACKAGE} {package_version()} (PyMca5 data, {args.attdata}).",
        f"Written by tools/gen_xcom_fixture.py on {datetime.date.today().isoformat()}; no value edited by hand.",
        "Columns: material; composition (element:mass fraction); energy_ev; next_edge_ev (lowest absorption edge",
        "of the material's elements above energy_ev, empty if none); the five partials of XCOM",
        "(coherent, incoherent, photoelectric, pair production in the nuclear and the electron field);",
        "total = their sum (with coherent scattering). Values rounded to 5 significant digits (the files' own).",
        f"Energies: XCOM grid points, none within {100 * EDGE_MARGIN:g} % of an edge of a constituent.",
        "Mixtures: mass-fraction-weighted sums of the element rows' partials (as XCOM forms them).",
        "Files (sha256):",
        *(f"  attdata/{s}.mat {sha256(args.attdata / f'{s}.mat')}" for s in symbols),
    ]
    out = io.StringIO()
    out.write("".join(f"# {line}\n" for line in header))
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["material", "composition", "energy_ev", "next_edge_ev", *PARTS, "total"])
    writer.writerows(rows)
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text(out.getvalue())
    print(f"{args.output}: {len(rows)} rows")


if __name__ == "__main__":
    main()
