#!/usr/bin/env python3
"""Writes a minimal stand-in neutron cross-section table (data/neutron_xs.*) so the core builds
before the full neutron table has been generated.

Rows: H1 and B10, the MF3/MT1 total cross section exactly as tabulated in ENDF/B-VIII.1 (no
resonance reconstruction, no broadening). An existing neutron_xs table is never replaced unless
--force is given, so running this after the real generator changes nothing.
"""

from __future__ import annotations

import argparse
import datetime
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tablegen import endf  # noqa: E402
from tablegen.archive import iter_text_members, sha256_of  # noqa: E402
from tablegen.paths import add_path_arguments  # noqa: E402
from tablegen.provenance import update_section  # noqa: E402
from tablegen.series import SeriesTable  # noqa: E402

ARCHIVE = "endfb-viii.1-neutrons.tar.xz"
MEMBERS = {"n-001_H_001.endf": "H1", "n-005_B_010.endf": "B10"}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_path_arguments(parser)
    parser.add_argument("--force", action="store_true", help="replace an existing neutron_xs table")
    args = parser.parse_args()
    if (args.data / "neutron_xs.bin").exists() and not args.force:
        print("neutron_xs already present; nothing to do")
        return

    archive = args.shared / "nuclear-data" / ARCHIVE
    table = SeriesTable("neutron_xs")
    for member, text in iter_text_members(archive, ".endf"):
        if member in MEMBERS:
            total = endf.read_cross_section(endf.sections(text)[(3, 1)])
            table.add_row(MEMBERS[member], total.x, total.y)
            if len(table.rows) == len(MEMBERS):
                break
    if len(table.rows) != len(MEMBERS):
        raise SystemExit(f"found only {sorted(table.rows)} in {ARCHIVE}")
    sizes = table.write(args.data)
    report = [
        "## neutron_xs (placeholder)",
        "",
        f"- Stand-in until the full table is generated: rows {', '.join(table.sorted_names())}, MF3/MT1 as "
        f"tabulated in ENDF/B-VIII.1 (`{ARCHIVE}`, sha256 {sha256_of(archive)}); {sizes['doubles'] // 2} points.",
        f"- Generator: tools/gen_neutron_placeholder.py, run {datetime.date.today().isoformat()}.",
    ]
    update_section(args.data, "neutron_xs", "\n".join(report))
    print("\n".join(report))


if __name__ == "__main__":
    main()
