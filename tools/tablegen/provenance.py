"""data/PROVENANCE.md: one section per generated table, each owned by its generator.

A generator replaces only the text between its own markers, so several generators (and the
people running them) can update the file independently and their changes merge cleanly.
"""

from __future__ import annotations

from pathlib import Path

HEADER = """# Provenance of the generated data tables

Every table in this directory is produced by a generator under tools/ (see tools/README.md).
Each section below is written by the generator of that table; re-running a generator replaces
only its own section.
"""


def _markers(key: str) -> tuple[str, str]:
    return f"<!-- begin {key} -->", f"<!-- end {key} -->"


def update_section(data_dir: Path, key: str, body: str) -> None:
    path = data_dir / "PROVENANCE.md"
    text = path.read_text() if path.exists() else HEADER
    begin, end = _markers(key)
    block = f"{begin}\n{body.strip()}\n{end}"
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        _, tail = rest.split(end, 1)
        text = head + block + tail
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    path.write_text(text)
