#!/usr/bin/env python3
"""Build the radionuclide photon-line table from the ENDF/B-VIII.1 decay sublibrary.

Reads every evaluation (MF8/MT457) in the decay archive and writes
python/vornel/tables/decay_photons.json.gz: for each nuclide its half-life, its
discrete photon lines (energy in eV, photons per decay) and its decay branches
(daughter name, branching fraction), which vornel.sources uses to add
short-lived daughters in equilibrium.

Photons per decay of a discrete line = RI x FD (relative intensity times the
spectrum's normalisation factor). Two radiation types are kept apart:

* "gamma": STYP 0, nuclear de-excitation gamma rays;
* "xray":  STYP 9, X-rays and annihilation radiation (the 511 keV photons of
  positron emitters are listed here by the evaluators).

Continuous photon spectra (LCON 1, model spectra of very short-lived fission
products with no discrete data) are not turned into lines; such nuclides are
flagged "continuum_only". Nuclide names: element symbol + mass number, with
"m" for the first isomer (LISO 1: "Tc99m", "Am242m") and "m2", "m3" for higher
ones ("Ag95m2").

Usage:
    python tools/decay_lines.py [--archive PATH] [--output PATH] [--provenance PATH]

Needs the pinned packages of tools/requirements-decay.txt. Never run by CI.
"""

from __future__ import annotations

import argparse
import datetime as _dt
import gzip
import hashlib
import io
import json
import math
import re
import sys
import tarfile
import warnings
from pathlib import Path

import endf

REPO = Path(__file__).resolve().parents[1]
DEFAULT_ARCHIVE = REPO.parent / "shared" / "nuclear-data" / "endfb-viii.1-decay.tar.xz"
DEFAULT_OUTPUT = REPO / "python" / "vornel" / "tables" / "decay_photons.json.gz"
DEFAULT_PROVENANCE = REPO / "data" / "PROVENANCE-decay.md"

LIBRARY = "ENDF/B-VIII.1 decay sublibrary (NNDC/BNL, final release 30 August 2024)"
FORMAT_VERSION = 1

STYP_GAMMA = 0
STYP_XRAY = 9

ISOMER = re.compile(r"\dm\d*$")
NAME = re.compile(r"(?P<symbol>[A-Z][a-z]?)(?P<mass>\d+)(?P<isomer>(m\d*)?)")

# Significant digits kept in the table: the evaluations carry at most seven.
ENERGY_DIGITS = 7
INTENSITY_DIGITS = 6

SYMBOLS = (
    "n H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn "
    "Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce "
    "Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn "
    "Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr Rf Db Sg Bh Hs Mt Ds Rg Cn Nh Fl "
    "Mc Lv Ts Og"
).split()

# (dZ, dA) of one step of an ENDF decay mode RTYP digit; 6 (spontaneous
# fission) has no single daughter.
MODE_STEP = {1: (1, 0), 2: (-1, 0), 3: (0, 0), 4: (-2, -4), 5: (0, -1), 7: (-1, -1)}


def nuclide_name(z: int, a: int, liso: int) -> str:
    suffix = "" if liso == 0 else "m" if liso == 1 else f"m{liso}"
    return f"{SYMBOLS[z]}{a}{suffix}"


def sort_key(name: str) -> tuple[int, int, str]:
    match = NAME.fullmatch(name)
    return SYMBOLS.index(match["symbol"]), int(match["mass"]), match["isomer"]


def round_sig(value: float, digits: int) -> float:
    return float(f"{value:.{digits}g}")


def mode_digits(rtyp: float) -> list[int]:
    # RTYP packs successive emissions into decimal digits: 1.5 is beta- then
    # neutron, 1.55 beta- then two neutrons.
    text = f"{rtyp:.6f}".rstrip("0").rstrip(".")
    return [int(ch) for ch in text if ch.isdigit()]


def daughter_of(z: int, a: int, rtyp: float, rfs: float) -> str | None:
    for step in mode_digits(rtyp):
        if step not in MODE_STEP:
            return None
        dz, da = MODE_STEP[step]
        z, a = z + dz, a + da
    if z < 1 or a < 1:
        return None
    return nuclide_name(z, a, int(round(rfs)))


def photon_lines(spectrum: dict) -> list[list[float]]:
    norm = float(spectrum["FD"][0])
    merged: dict[float, float] = {}
    for line in spectrum.get("discrete", []):
        energy = round_sig(float(line["ER"][0]), ENERGY_DIGITS)
        per_decay = float(line["RI"][0]) * norm
        if energy > 0.0 and per_decay > 0.0 and math.isfinite(per_decay):
            merged[energy] = merged.get(energy, 0.0) + per_decay
    return [[e, round_sig(i, INTENSITY_DIGITS)] for e, i in sorted(merged.items())]


def compact_number(value: float) -> float | int:
    return int(value) if value.is_integer() and abs(value) < 1e15 else value


def read_record(text: str) -> dict:
    with warnings.catch_warnings():
        # Some files carry covariance sections the parser does not read.
        warnings.simplefilter("ignore")
        material = endf.Material(io.StringIO(text))
    return material.section_data[8, 457]


def convert(data: dict) -> tuple[str, dict]:
    za = int(data["ZA"])
    z, a, liso = za // 1000, za % 1000, int(data["LISO"])
    name = nuclide_name(z, a, liso)
    stable = int(data["NST"]) == 1
    half_life = None if stable else float(data["T1/2"][0])
    entry: dict = {"half_life_s": half_life if half_life else None}
    if stable:
        entry["stable"] = True
    gamma: list = []
    xray: list = []
    continuum_only = False
    for spectrum in data.get("spectra", []):
        styp = int(spectrum["STYP"])
        if styp not in (STYP_GAMMA, STYP_XRAY):
            continue
        lines = photon_lines(spectrum)
        if styp == STYP_GAMMA:
            gamma = lines
            continuum_only = spectrum["LCON"] != 0 and not lines
        else:
            xray = lines
    if gamma:
        entry["gamma"] = [[compact_number(e), i] for e, i in gamma]
    if xray:
        entry["xray"] = [[compact_number(e), i] for e, i in xray]
    if continuum_only and not xray:
        entry["continuum_only"] = True
    daughters: dict[str, float] = {}
    for mode in data.get("modes", []) if not stable else []:
        target = daughter_of(z, a, float(mode["RTYP"]), float(mode["RFS"]))
        branch = float(mode["BR"][0])
        if target is not None and branch > 0.0:
            daughters[target] = daughters.get(target, 0.0) + branch
    if daughters:
        entry["daughters"] = [[d, round_sig(b, INTENSITY_DIGITS)] for d, b in daughters.items()]
    return name, entry


def sha256_of(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as fh:
        for block in iter(lambda: fh.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def build(archive: Path) -> tuple[dict, list[tuple[str, str]]]:
    nuclides: dict[str, dict] = {}
    skipped: list[tuple[str, str]] = []
    # Stream order: seeking backwards in an xz stream decompresses from the start again.
    with tarfile.open(archive, "r|xz") as tar:
        for member in tar:
            if not member.isfile() or not member.name.endswith(".endf"):
                continue
            text = tar.extractfile(member).read().decode("ascii", errors="replace")
            try:
                name, entry = convert(read_record(text))
            except Exception as exc:  # a malformed evaluation must not stop the rest
                skipped.append((Path(member.name).name, f"{type(exc).__name__}: {exc}"))
                continue
            if name == "n1":  # the free neutron is not a radionuclide source
                continue
            nuclides[name] = entry
    return dict(sorted(nuclides.items(), key=lambda kv: sort_key(kv[0]))), sorted(skipped)


def write_table(nuclides: dict, meta: dict, output: Path) -> None:
    table = {"format": FORMAT_VERSION, **meta, "nuclides": nuclides}
    text = json.dumps(table, separators=(",", ":"), sort_keys=False)
    output.parent.mkdir(parents=True, exist_ok=True)
    # mtime=0 keeps the compressed bytes reproducible across runs.
    with output.open("wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, compresslevel=9) as gz:
        gz.write(text.encode("ascii"))


def summary(nuclides: dict) -> dict:
    with_lines = [n for n, e in nuclides.items() if "gamma" in e or "xray" in e]
    return {
        "nuclides": len(nuclides),
        "with_lines": len(with_lines),
        "metastable_with_lines": sum(1 for n in with_lines if ISOMER.search(n)),
        "gamma_lines": sum(len(e.get("gamma", [])) for e in nuclides.values()),
        "xray_lines": sum(len(e.get("xray", [])) for e in nuclides.values()),
        "stable": sum(1 for e in nuclides.values() if e.get("stable")),
        "continuum_only": sorted(n for n, e in nuclides.items() if e.get("continuum_only")),
    }


def write_provenance(path: Path, meta: dict, stats: dict, skipped: list, output: Path) -> None:
    rel_output = output.relative_to(REPO) if output.is_relative_to(REPO) else output
    skipped_rows = "\n".join(f"| {f} | {why} |" for f, why in skipped) or "| (none) | |"
    text = f"""# Provenance: radionuclide photon lines ({rel_output})

Generated by `tools/decay_lines.py` (pinned dependencies in `tools/requirements-decay.txt`).

| item | value |
|---|---|
| library | {meta['library']} |
| archive | `{meta['archive']}` |
| archive sha256 | `{meta['archive_sha256']}` |
| parser | PyPI `endf` {meta['parser_version']} (MF8/MT457) |
| generated | {meta['generated']} |
| nuclides in table | {stats['nuclides']} ({stats['stable']} stable) |
| nuclides with discrete photon lines | {stats['with_lines']} (of which {stats['metastable_with_lines']} isomers) |
| lines | {stats['gamma_lines']} gamma (STYP 0), {stats['xray_lines']} X-ray/annihilation (STYP 9) |

Citation: D.A. Brown et al., "ENDF/B-VIII.0: The 8th Major Release of the Nuclear Reaction
Data Library with CIELO-project Cross Sections, New Standards and Thermal Scattering Data",
Nuclear Data Sheets 148 (2018) 1-142; and the ENDF/B-VIII.1 release paper (Nuclear Data Sheets, 2025).

## Processing

- Photons per decay of a line = RI x FD: the discrete relative intensity times the normalisation
  factor of its spectrum. Energies in eV ({ENERGY_DIGITS} significant digits), intensities
  {INTENSITY_DIGITS} significant digits; lines with equal energy in one spectrum are summed;
  lines with zero intensity are dropped. No intensity threshold: every non-zero line is kept.
- "gamma" = STYP 0 (nuclear de-excitation gamma rays); "xray" = STYP 9 (X-rays and annihilation
  radiation, e.g. 511 keV at 1.799 per decay for Na22).
- Continuous spectra (LCON 1) are not converted to lines. They occur only as model gamma
  spectra of short-lived nuclides without discrete data; those nuclides carry "continuum_only"
  ({len(stats['continuum_only'])} nuclides, half-lives of at most a few minutes).
- Half-life in seconds; null for stable nuclides (NST 1) and where the evaluation gives 0.
- Daughters: one per decay mode from RTYP (each digit one emission: 1 beta-, 2 EC/beta+, 3 IT,
  4 alpha, 5 neutron, 7 proton; 6 spontaneous fission has no single daughter and is left out)
  and RFS (isomeric state of the daughter); branching fractions BR as evaluated.
- Names: element symbol + mass number; first isomer (LISO 1) "m" (Tc99m, Am242m), higher
  isomers "m2", "m3" (Ag95m2). The free neutron (dec-000) is left out.
- Output: gzip-compressed JSON (gzip mtime 0, so reruns on the same archive give identical
  bytes apart from the "generated" date), readable with the standard library only.

## Evaluations not read

| file | reason |
|---|---|
{skipped_rows}

Li8 and Li9 (sub-second beta emitters whose decay feeds particle-unbound states, no gamma
spectrum in the evaluation) use a column layout the parser does not accept; they are absent
from the table.
"""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--archive", type=Path, default=DEFAULT_ARCHIVE)
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT)
    parser.add_argument("--provenance", type=Path, default=DEFAULT_PROVENANCE)
    args = parser.parse_args(argv)

    meta = {
        "library": LIBRARY,
        "archive": args.archive.name,
        "archive_sha256": sha256_of(args.archive),
        "parser_version": endf.__version__,
        "generated": _dt.date.today().isoformat(),
        "units": {"energy": "eV", "intensity": "photons per decay", "half_life": "s"},
    }
    nuclides, skipped = build(args.archive)
    write_table(nuclides, meta, args.output)
    stats = summary(nuclides)
    write_provenance(args.provenance, meta, stats, skipped, args.output)
    print(
        f"{stats['nuclides']} nuclides, {stats['with_lines']} with photon lines "
        f"({stats['gamma_lines']} gamma, {stats['xray_lines']} X-ray); "
        f"{len(skipped)} skipped -> {args.output} ({args.output.stat().st_size} bytes)"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
