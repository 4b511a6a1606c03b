"""Where generators read their inputs and write their outputs."""

from __future__ import annotations

import argparse
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
DEFAULT_SHARED = REPO_ROOT.parent / "shared"
DEFAULT_DATA = REPO_ROOT / "data"


def add_path_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--shared",
        type=Path,
        default=DEFAULT_SHARED,
        help=f"input directory holding nuclear-data/ and data/ (default: {DEFAULT_SHARED})",
    )
    parser.add_argument(
        "--data",
        type=Path,
        default=DEFAULT_DATA,
        help=f"output directory for the generated tables (default: {DEFAULT_DATA})",
    )
