"""Reading evaluation files straight out of the distributed tar archives."""

from __future__ import annotations

import hashlib
import tarfile
from collections.abc import Iterator
from pathlib import Path


def sha256_of(path: Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def iter_text_members(path: Path, suffix: str = "") -> Iterator[tuple[str, str]]:
    """Yields (member file name, decoded text) for every regular file ending in `suffix`."""
    with tarfile.open(path, "r:*") as tar:
        for member in tar:
            if member.isfile() and member.name.endswith(suffix):
                data = tar.extractfile(member).read()
                yield Path(member.name).name, data.decode("ascii", errors="replace")
