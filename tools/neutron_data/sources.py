"""Finds the evaluations in every neutron archive and picks one source per nuclide."""
from __future__ import annotations

import csv
import re
import tarfile
from dataclasses import dataclass
from pathlib import Path

# Archives whose evaluations win over every other source.
MAIN_LIBRARY_TAG = "endfb-viii.1"
FORMAT_RANK = {"endf6": 0, "openmc-hdf5": 1, "pendf": 2, "csv": 3}
_ENDF_NAME = re.compile(r"n-(\d+)_([A-Za-z]+)_(\d+)(?:m(\d+))?\.endf$")


@dataclass
class Source:
    nuclide: str
    path: Path
    format: str
    library: str
    temperature: str       # "evaluation" for ENDF-6 tapes, else kelvin as text
    archive: str
    rank: tuple


def nuclide_from_endf_name(name: str) -> str | None:
    m = _ENDF_NAME.search(name)
    if not m:
        return None
    z, symbol, a, meta = m.groups()
    if int(z) == 0:
        return f"n{int(a)}"
    return f"{symbol}{int(a)}" + (f"_m{int(meta)}" if meta else "")


def extract(archive: Path, workdir: Path) -> Path:
    target = workdir / archive.name.removesuffix(".tar.xz")
    stamp = target / ".extracted"
    if not stamp.exists():
        target.mkdir(parents=True, exist_ok=True)
        with tarfile.open(archive) as tar:
            tar.extractall(target, filter="data")
        stamp.write_text(archive.name)
    return target


def _tape_library(path: Path, fallback: str) -> str:
    with open(path, encoding="latin-1") as fh:
        tpid = fh.readline()[:66].strip()
    return tpid.split()[0] if tpid else fallback


def _library_name(archive: Path) -> str:
    return archive.name.split("-neutrons")[0].upper()


def discover(folder: Path, workdir: Path) -> tuple[dict[str, Source], list[str]]:
    """One source per nuclide over every *neutrons*.tar.xz in `folder`, plus notes on shadowed ones."""
    archives = sorted(folder.glob("*neutrons*.tar.xz"), key=lambda a: (MAIN_LIBRARY_TAG not in a.name, a.name))
    chosen: dict[str, Source] = {}
    notes = []
    for archive_rank, archive in enumerate(archives):
        root = extract(archive, workdir)
        for src in _sources_in(root, archive, archive_rank):
            old = chosen.get(src.nuclide)
            if old is None or src.rank < old.rank:
                if old is not None:
                    notes.append(f"{src.nuclide}: {src.archive}/{src.path.name} replaces {old.path.name}")
                chosen[src.nuclide] = src
            else:
                notes.append(f"{src.nuclide}: {src.archive}/{src.path.name} not used ({old.library} wins)")
    return chosen, notes


def _sources_in(root: Path, archive: Path, archive_rank: int):
    manifests = list(root.rglob("MANIFEST.csv"))
    if manifests:
        for manifest in manifests:
            with open(manifest, newline="") as fh:
                for row in csv.DictReader(fh):
                    fmt = row["format"].strip()
                    yield Source(row["nuclide"].strip(), manifest.parent / row["file"].strip(), fmt,
                                 row["library"].strip(), row["temperature_K"].strip(), archive.name,
                                 (archive_rank, FORMAT_RANK.get(fmt, 9)))
        return
    library = _library_name(archive)
    for path in sorted(root.rglob("*.endf")):
        nuclide = nuclide_from_endf_name(path.name)
        if nuclide is None:
            continue
        yield Source(nuclide, path, "endf6", _tape_library(path, library), "evaluation", archive.name,
                     (archive_rank, 0))
