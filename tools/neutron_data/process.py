"""Turns one evaluation into a total cross-section row and a photon-production record."""
from __future__ import annotations

import hashlib
import pickle
import traceback
from pathlib import Path

import numpy as np

from . import endf6
from .grid import max_relative_error, thin
from .openmc_h5 import OpenMCNuclide
from .photons_endf import EndfPhotons, ReactionXS
from .record import THERMAL, build_record
from .sources import Source

# (relative tolerance, point budget) under the run-time interpolation rule, tightest first: a row takes the
# first tolerance whose thinned grid fits that budget. The last one has no budget: 1 % is the worst a row may
# miss the reconstructed data by, however many points that takes (resonance windows decide deep-penetration
# transmission, so the long resonance tabulations are not loosened further to save space).
TOTAL_TOLERANCES = ((0.002, 1000), (0.005, 20000), (0.01, None))
# Above the resonances the totals are smooth: 0.1 % there costs about 15,000 points over all rows and keeps
# every row within a fraction of its source at fusion and fission-spectrum energies.
FAST_ENERGY = 1e6         # eV
FAST_TOLERANCE = 0.001


def _cached_njoy(kind: str, settings: tuple, run, src: Source, mat: int, workdir: Path):
    """NJOY output for one evaluation, kept under workdir/kind/ per file and NJOY settings."""
    stat = src.path.stat()
    key = hashlib.sha1(":".join(str(x) for x in (src.path.name, stat.st_size, *settings)).encode()).hexdigest()[:16]
    cache = workdir / kind / f"{src.nuclide}.{key}.pkl"
    if cache.exists():
        return pickle.loads(cache.read_bytes())
    cache.parent.mkdir(parents=True, exist_ok=True)
    pointwise = run(src.path, mat, workdir)
    cache.write_bytes(pickle.dumps(pointwise))
    return pointwise


def _cached_reconstruction(src: Source, mat: int, workdir: Path):
    return _cached_njoy("reconr", (endf6.RECONR_TOLERANCE,), endf6.reconstruct, src, mat, workdir)


def _cached_broadening(src: Source, mat: int, workdir: Path):
    return _cached_njoy("broadr", (endf6.RECONR_TOLERANCE, endf6.BROADR_TEMPERATURE), endf6.broaden, src, mat, workdir)


def _thin_segment(energy, total, keep, tolerances):
    """Indices, tolerance and largest error of one segment thinned with the first (tolerance, point budget)
    of `tolerances` whose grid fits its budget (None: no budget)."""
    for tol, budget in tolerances:
        idx = thin(energy, total, tol, keep=keep)
        if budget is None or len(idx) <= budget:
            break
    error = max_relative_error(energy, total, idx)
    if error > tol * (1 + 1e-9):  # the slack absorbs rounding between the two interpolation codes
        raise ValueError(f"thinned total misses the source by {error:.3g} (tolerance {tol:g})")
    return idx, tol, error


def thin_total(energy, total):
    """Thinned row, the tolerance it was thinned to and its largest relative error at any source point.

    Every tolerance is applied to the full tabulation (not to the survivors of a tighter pass), and without
    an absolute floor, so the bound holds against the source data even in deep interference minima. The
    fast region (from FAST_ENERGY up) is smooth and cheap, so it always keeps FAST_TOLERANCE; the ladder
    decides the rest, the fast points counting against its budgets. The point at the boundary belongs to
    both segments, so each is interpolated exactly as if thinned alone."""
    energy = np.asarray(energy, dtype=float)
    total = np.clip(np.asarray(total, dtype=float), 0.0, None)
    keep = energy == THERMAL
    split = int(np.searchsorted(energy, FAST_ENERGY))
    fast = np.empty(0, dtype=np.int64)
    tol, error = FAST_TOLERANCE, 0.0
    if split < len(energy) - 1:
        fast, _, error = _thin_segment(energy[split:], total[split:], keep[split:], ((FAST_TOLERANCE, None),))
        fast = fast + split
    if split == 0:
        return energy[fast], total[fast], tol, error
    low_end = min(split, len(energy) - 1) + 1
    ladder = tuple((t, None if b is None else max(b - len(fast) + 1, 2)) for t, b in TOTAL_TOLERANCES)
    low, tol, low_error = _thin_segment(energy[:low_end], total[:low_end], keep[:low_end], ladder)
    idx = np.concatenate([low, fast[1:]]) if len(fast) else low
    return energy[idx], total[idx], tol, max(error, low_error)


def _library_parts(text: str):
    name, _, detail = text.partition(" (")
    return name.strip(), detail.rstrip(")").strip()


def process(src: Source, workdir: Path) -> dict:
    library, detail = _library_parts(src.library)
    prov = {"library": library, "format": src.format, "file": src.path.name, "archive": src.archive}
    if detail:
        prov["library_note"] = detail
    try:
        if src.format == "endf6":
            energy, total, record, info = _from_endf(src, workdir)
        elif src.format == "openmc-hdf5":
            energy, total, record, info = _from_hdf5(src)
        elif src.format == "pendf":
            energy, total, record, info = _from_pendf(src)
        elif src.format == "csv":
            energy, total, record, info = _from_csv(src)
        else:
            raise ValueError(f"unknown format {src.format}")
    except Exception:
        return {"nuclide": src.nuclide, "error": traceback.format_exc(), "provenance": prov}
    capture = info.pop("capture_thermal", None)
    prov.update(info)
    try:
        grid, values, tol, error = thin_total(energy, total)
    except ValueError:
        return {"nuclide": src.nuclide, "error": traceback.format_exc(), "provenance": prov}
    prov["tolerance"] = tol
    prov["max_error"] = float(f"{error:.3g}")
    prov["energy_range_ev"] = [float(grid[0]), float(grid[-1])]
    prov["points"] = int(len(grid))
    has_photons = record is not None and not record.empty
    prov["photon_production"] = has_photons
    if has_photons:
        prov["photon_lines"] = 0 if record.line_energies is None else int(len(record.line_energies))
        prov["photon_continua"] = len(record.reactions)
    return {"nuclide": src.nuclide, "grid": grid, "values": values,
            "record": record if has_photons else None, "provenance": prov,
            "capture_thermal": capture}


def _from_endf(src: Source, workdir: Path):
    mat, sections = endf6.split_sections(src.path)
    pointwise = _cached_reconstruction(src, mat, workdir)
    broadened = _cached_broadening(src, mat, workdir)
    if 1 not in broadened:
        raise ValueError("no total cross section after broadening")
    # The total is the room-temperature one; photon production stays on the 0 K reconstruction, whose
    # resonance-averaged curves broadening would not change beyond their own averaging.
    energy, total = broadened[1]
    photons = EndfPhotons(sections, ReactionXS(pointwise)).collect()
    record = build_record(photons.lines, photons.continua)
    info = {"temperature_k": endf6.BROADR_TEMPERATURE, "mat": mat,
            "capture_thermal": _at_thermal(pointwise.get(102)),
            "processing": f"NJOY 2016 RECONR (resonances reconstructed at 0 K, {endf6.RECONR_TOLERANCE:g} "
                          f"tolerance) and BROADR (Doppler-broadened to {endf6.BROADR_TEMPERATURE:g} K, "
                          f"{endf6.RECONR_TOLERANCE:g} tolerance)",
            "photon_data": sorted(photons.used_files)}
    if photons.notes:
        info["photon_notes"] = photons.notes
    return energy, total, record, info


def _at_thermal(xs):
    return None if xs is None else float(np.interp(THERMAL, *xs))


def _from_hdf5(src: Source):
    lib = OpenMCNuclide(src.path)
    try:
        energy, total = lib.total()
        lines, continua = lib.photons()
        record = build_record(lines, continua)
        info = {"temperature_k": lib.temperature_k, "capture_thermal": lib.capture_at(THERMAL),
                "processing": "sum of non-redundant reactions on the union grid",
                "photon_data": ["HDF5 photon products"]}
        if lib.notes:
            info["photon_notes"] = lib.notes
    finally:
        lib.close()
    return energy, total, record, info


def _from_pendf(src: Source):
    pointwise = endf6.read_pointwise(src.path)
    energy, total = pointwise[1]
    info = {"temperature_k": float(src.temperature),
            "processing": "MF3 MT1 of the pointwise tape", "photon_data": []}
    return energy, total, None, info


def _from_csv(src: Source):
    data = np.loadtxt(src.path, delimiter=",", skiprows=2)
    energy, total = data[:, 0], data[:, 1]
    order = np.argsort(energy, kind="stable")
    info = {"temperature_k": 294.0 if "294" in src.temperature else src.temperature,
            "processing": "tabulated total", "photon_data": []}
    return energy[order], total[order], None, info
