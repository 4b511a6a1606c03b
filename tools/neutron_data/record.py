"""Tabulates Lines and Continua into one nuclide's photon-production record on thinned grids."""
from __future__ import annotations

from dataclasses import dataclass, field

import numpy as np

from .grid import lethargy_average, thin_to_budget
from .photon_model import Continuum, Line, Spectrum

E_MIN = 1e-5
# Relative interpolation tolerances tried in turn until a grid fits its point budget.
TOLERANCES = (0.01, 0.02, 0.05, 0.1, 0.2, 0.5)
LINE_GRID_MAX = 600           # incident energies of a nuclide's shared line grid
LINE_VALUES_BUDGET = 12_000   # lines x shared grid points per nuclide
LINE_GRID_MIN = 24
CONTINUUM_GRID_MAX = 200
SPECTRA_MAX = 24              # incident energies kept per continuum reaction
ABS_FLOOR = 1e-6              # of each curve's maximum
LINE_MERGE = 1e-3             # lines closer than this relative energy difference become one line
WEAK_LINES = 1e-3             # summed peak share of photon energy production that weak lines may drop
SMOOTHING = 0.05              # half width in ln(E) of the running mean over resonance structure


@dataclass
class TabulatedReaction:
    origin: str
    grid: np.ndarray
    production: np.ndarray
    spectra: list[Spectrum]


@dataclass
class PhotonRecord:
    lines_grid: np.ndarray | None = None
    line_energies: np.ndarray | None = None
    line_values: np.ndarray | None = None          # lines x grid
    reactions: list[TabulatedReaction] = field(default_factory=list)
    line_tolerance: float | None = None

    @property
    def empty(self):
        return self.lines_grid is None and not self.reactions


def _candidate_grid(parts):
    grid = np.unique(np.concatenate([np.asarray(p, dtype=float) for p in parts]))
    return grid[grid >= E_MIN] if len(grid) else grid


def _trim_leading_zeros(grid, values):
    """Drops the zero run below a threshold, keeping its last point so the step survives."""
    nz = np.flatnonzero(np.any(np.atleast_2d(values) > 0, axis=0))
    if len(nz) == 0:
        return None
    first = max(nz[0] - 1, 0)
    last = min(nz[-1] + 1, len(grid) - 1)
    return slice(first, last + 1)


def _merge_lines(lines: list[Line]):
    """Groups lines of (nearly) the same photon energy; their productions add."""
    groups: list[list[Line]] = []
    for line in sorted(lines, key=lambda l: l.energy):
        if groups and abs(line.energy - groups[-1][0].energy) <= LINE_MERGE * line.energy:
            groups[-1].append(line)
        else:
            groups.append([line])
    return groups


def _drop_weak(energies, values, groups):
    """Leaves out the lines that never carry a noticeable share of the photon energy production."""
    weighted = energies[:, None] * values
    total = weighted.sum(axis=0)
    share = np.max(np.divide(weighted, total, out=np.zeros_like(weighted), where=total > 0), axis=1)
    order = np.argsort(share, kind="stable")
    dropped = order[np.cumsum(share[order]) < WEAK_LINES]
    keep = np.setdiff1d(np.arange(len(energies)), dropped)
    return energies[keep], values[keep], [groups[i] for i in keep]


def tabulate_lines(lines: list[Line]):
    if not lines:
        return None
    groups = _merge_lines(lines)
    grid = _candidate_grid([l.candidates for l in lines])
    if len(grid) < 2:
        return None
    values = np.zeros((len(groups), len(grid)))
    for i, group in enumerate(groups):
        for line in group:
            values[i] += np.clip(line.production(grid), 0.0, None)
    energies = np.asarray([np.mean([l.energy for l in g]) for g in groups])
    alive = np.any(values > 0, axis=1)
    values, energies = values[alive], energies[alive]
    groups = [g for g, a in zip(groups, alive) if a]
    if len(energies) == 0:
        return None
    energies, values, groups = _drop_weak(energies, values, groups)
    origins = sorted({l.origin for g in groups for l in g})
    values = lethargy_average(grid, values, SMOOTHING)
    sl = _trim_leading_zeros(grid, values)
    grid, values = grid[sl], values[:, sl]
    # Thin on the photon-energy-weighted production of each source reaction: lines of one reaction share
    # its cross-section shape and differ only by slowly varying yields.
    curves = []
    for origin in origins:
        members = [i for i, g in enumerate(groups) if any(l.origin == origin for l in g)]
        curves.append((energies[members, None] * values[members]).sum(axis=0))
    curves = np.asarray(curves)
    floor = ABS_FLOOR * curves.max(axis=1)
    budget = int(np.clip(LINE_VALUES_BUDGET // len(energies), LINE_GRID_MIN, LINE_GRID_MAX))
    idx, tol = thin_to_budget(grid, curves, TOLERANCES, budget, floor)
    order = np.argsort(energies, kind="stable")
    return grid[idx], energies[order], values[order][:, idx], tol


def tabulate_continuum(c: Continuum):
    grid = _candidate_grid([c.candidates])
    if len(grid) < 2:
        return None
    values = lethargy_average(grid, np.clip(c.production(grid), 0.0, None), SMOOTHING)[0]
    sl = _trim_leading_zeros(grid, values)
    if sl is None:
        return None
    grid, values = grid[sl], values[sl]
    idx, _ = thin_to_budget(grid, values, TOLERANCES, CONTINUUM_GRID_MAX, ABS_FLOOR * values.max())
    spectra = sorted(c.spectra, key=lambda s: s.incident_energy)
    # one spectrum per incident energy (the later one where a tabulation repeats an energy)
    spectra = [s for i, s in enumerate(spectra)
               if i + 1 == len(spectra) or spectra[i + 1].incident_energy != s.incident_energy]
    if len(spectra) > SPECTRA_MAX:
        pick = np.unique(np.round(np.linspace(0, len(spectra) - 1, SPECTRA_MAX)).astype(int))
        spectra = [spectra[i] for i in pick]
    return TabulatedReaction(c.origin, grid[idx], values[idx], spectra)


def build_record(lines: list[Line], continua: list[Continuum]) -> PhotonRecord:
    record = PhotonRecord()
    tab = tabulate_lines(lines)
    if tab is not None:
        record.lines_grid, record.line_energies, record.line_values, record.line_tolerance = tab
    for c in continua:
        r = tabulate_continuum(c)
        if r is not None and r.spectra:
            record.reactions.append(r)
    return record
