#!/usr/bin/env python3
"""Generates the fluence-to-dose tables (data/dose_neutron.*, data/dose_photon.*) from ICRP 116.

Each table has six rows, one per irradiation geometry (AP, ISO, LLAT, PA, RLAT, ROT), sharing
one energy grid. Energies are converted from MeV to eV with decimal arithmetic, so that
"1.0E-9" MeV becomes exactly the double nearest 0.001 eV; the coefficients (pSv cm^2) are the
printed values read as doubles, unchanged.
"""

from __future__ import annotations

import argparse
import datetime
import sys
from decimal import Decimal
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tablegen.archive import sha256_of  # noqa: E402
from tablegen.paths import add_path_arguments  # noqa: E402
from tablegen.provenance import update_section  # noqa: E402
from tablegen.series import SeriesTable, read_table  # noqa: E402

GEOMETRIES = ("AP", "PA", "LLAT", "RLAT", "ROT", "ISO")
# (table, input file, expected number of energies, expected first and last energy in eV)
TABLES = (
    ("dose_neutron", "neutrons.txt", 68, 1e-3, 1e10),
    ("dose_photon", "photons.txt", 55, 1e4, 1e10),
)
MEV = Decimal(10) ** 6


def parse_icrp(path: Path) -> tuple[list[float], dict[str, list[float]]]:
    """Energies (eV) and the coefficients of each geometry, in file order."""
    energies: list[float] = []
    columns: dict[str, list[float]] = {g: [] for g in GEOMETRIES}
    header_seen = False
    for line in path.read_text().splitlines():
        fields = line.split()
        if fields[:1] == ["Energy"]:
            if tuple(fields[2:]) != GEOMETRIES:
                raise ValueError(f"{path.name}: unexpected columns {fields}")
            header_seen = True
            continue
        if not header_seen or not fields:
            continue
        if len(fields) != 1 + len(GEOMETRIES):
            raise ValueError(f"{path.name}: malformed line {line!r}")
        energies.append(float(Decimal(fields[0]) * MEV))
        for geometry, text in zip(GEOMETRIES, fields[1:]):
            columns[geometry].append(float(text))
    return energies, columns


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_path_arguments(parser)
    args = parser.parse_args()
    source_dir = args.shared / "data" / "icrp116"

    report = [
        "## dose_neutron, dose_photon (dose_*.bin, dose_*.rows.inc)",
        "",
        "- Source: ICRP Publication 116 (2010), effective dose per fluence for monoenergetic particles, "
        "values after the ICRP 116 corrigendum; geometries AP, PA, LLAT, RLAT, ROT, ISO.",
        f"- Generator: tools/gen_dose.py, run {datetime.date.today().isoformat()}. Energies MeV -> eV "
        "(exact decimal scaling, then the nearest double); coefficients in pSv cm^2 exactly as printed.",
        "- Layout: six rows per table sharing one grid, rows sorted AP, ISO, LLAT, PA, RLAT, ROT.",
        "",
        "Checks:",
    ]
    for name, file_name, count, first, last in TABLES:
        path = source_dir / file_name
        energies, columns = parse_icrp(path)
        if len(energies) != count or energies[0] != first or energies[-1] != last:
            raise SystemExit(f"{file_name}: {len(energies)} energies {energies[0]}..{energies[-1]}")
        if any(b <= a for a, b in zip(energies, energies[1:])):
            raise SystemExit(f"{file_name}: energies not strictly increasing")
        if any(v <= 0 for values in columns.values() for v in values):
            raise SystemExit(f"{file_name}: non-positive coefficient")
        table = SeriesTable(name)
        grid = table.add_grid(energies)
        for geometry in GEOMETRIES:
            table.add_row(geometry, grid, columns[geometry])
        sizes = table.write(args.data)
        written = read_table(args.data, name)
        if any(written[g] != (energies, columns[g]) for g in GEOMETRIES):
            raise SystemExit(f"{name}: table does not read back")
        report.append(
            f"- {name}: `{file_name}` (sha256 {sha256_of(path)}), {count} energies "
            f"{energies[0]:g}..{energies[-1]:g} eV, strictly increasing, all values > 0, "
            f"{sizes['rows']} rows, {sizes['bytes']} bytes; reads back bit for bit."
        )
    update_section(args.data, "dose", "\n".join(report))
    print("\n".join(report))


if __name__ == "__main__":
    main()
