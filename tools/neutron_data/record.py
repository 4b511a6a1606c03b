"""Tabulates Lines and Continua into one nuclide's photon-production record on thinned grids."""
from __future__ import annotations

from dataclasses import dataclass, field

import numpy as np

from .grid import evaluate_runtime, lethargy_average, refine_to_budget, thin, thin_to_budget
from .photon_model import Continuum, Line, Spectrum

E_MIN = 1e-5
THERMAL = 0.0253              # eV; always a grid point where a curve covers it
# Relative interpolation tolerances tried in turn until a grid fits its point budget.
TOLERANCES = (0.01, 0.02, 0.05, 0.1, 0.2, 0.5)
LINE_GRID_MAX = 400           # incident energies of a nuclide's shared line grid
LINE_VALUES_BUDGET = 4_000    # lines x shared grid points per nuclide
LINE_GRID_MIN = 12
CONTINUUM_GRID_MAX = 120
SPECTRA_MAX = 6               # incident energies kept per continuum reaction (first and last always)
SPECTRUM_TOLERANCES = (0.02, 0.05, 0.1)
SPECTRUM_POINTS = 48
ABS_FLOOR = 1e-6              # of each curve's maximum
LINE_MERGE = 1e-2             # lines closer than this relative energy difference become one line
WEAK_LINES = 1e-2             # summed peak share of photon energy production that weak lines may drop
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


SIGMA_TOLERANCE = 1e-3        # reduction of a smoothed reaction cross section before it is combined


class SmoothedSigma:
    """Reaction cross sections averaged over resonance structure and reduced, computed once per reaction."""

    def __init__(self):
        self._done = {}

    def get(self, sigma):
        key = id(sigma[0])
        if key not in self._done:
            x, y = (np.asarray(a, dtype=float) for a in sigma)
            ok = x >= E_MIN
            x, y = x[ok], np.clip(y[ok], 0.0, None)
            ys = lethargy_average(x, y, SMOOTHING)[0] if len(x) > 1 else y
            peak = ys.max() if len(ys) else 0.0
            idx = thin(x, ys, SIGMA_TOLERANCE, ABS_FLOOR * peak) if len(x) > 2 else np.arange(len(x))
            self._done[key] = (x[idx], ys[idx], sigma)  # keeps sigma alive so its id stays unique
        x, y, _ = self._done[key]
        return x, y


def _production(item, grid, smoothed: SmoothedSigma):
    values = np.clip(np.asarray(item.factor(grid), dtype=float), 0.0, None)
    if item.sigma is None:
        return values
    x, y = smoothed.get(item.sigma)
    if len(x) < 2:
        return np.zeros_like(grid)
    inside = (grid >= x[0]) & (grid <= x[-1])
    out = np.zeros_like(grid)
    out[inside] = values[inside] * evaluate_runtime(x, y, grid[inside])
    return out


def _candidates(item, smoothed: SmoothedSigma):
    parts = [np.asarray(item.candidates, dtype=float)]
    if item.sigma is not None:
        parts.append(smoothed.get(item.sigma)[0])
    return np.concatenate(parts)


def _candidate_grid(parts):
    grid = np.unique(np.concatenate([np.asarray(p, dtype=float) for p in parts]))
    grid = grid[grid >= E_MIN] if len(grid) else grid
    if len(grid) >= 2 and grid[0] < THERMAL < grid[-1]:
        grid = np.unique(np.append(grid, THERMAL))
    return grid


def _trim_leading_zeros(grid, values):
    """Drops the zero run below a threshold, keeping its last point so the step survives."""
    nz = np.flatnonzero(np.any(np.atleast_2d(values) > 0, axis=0))
    if len(nz) == 0:
        return None
    first = max(nz[0] - 1, 0)
    last = min(nz[-1] + 1, len(grid) - 1)
    return slice(first, last + 1)


def _merge_lines(lines: list[Line]):
    """Groups lines of nearly the same photon energy (chained within LINE_MERGE of the group's first)."""
    groups: list[list[Line]] = []
    for line in sorted(lines, key=lambda l: l.energy):
        if groups and abs(line.energy - groups[-1][0].energy) <= LINE_MERGE * groups[-1][0].energy:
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


def tabulate_lines(lines: list[Line], smoothed: SmoothedSigma):
    if not lines:
        return None
    groups = _merge_lines(lines)
    grid = _candidate_grid([_candidates(l, smoothed) for l in lines])
    if len(grid) < 2:
        return None
    values = np.zeros((len(groups), len(grid)))
    energies = np.zeros(len(groups))
    for i, group in enumerate(groups):
        # a merged line keeps the photon energy of its members' production-weighted mean
        weights = []
        for line in group:
            production = _production(line, grid, smoothed)
            values[i] += production
            weights.append(production.sum())
        w = np.asarray(weights)
        e = np.asarray([l.energy for l in group])
        energies[i] = float((w * e).sum() / w.sum()) if w.sum() > 0 else float(e.mean())
    alive = np.any(values > 0, axis=1)
    values, energies = values[alive], energies[alive]
    groups = [g for g, a in zip(groups, alive) if a]
    if len(energies) == 0:
        return None
    energies, values, groups = _drop_weak(energies, values, groups)
    origins = sorted({l.origin for g in groups for l in g})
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
    thermal = grid == THERMAL
    idx, tol = thin_to_budget(grid, curves, TOLERANCES, budget, floor, keep=thermal)
    if len(idx) > budget:
        # even the loosest tolerance needs more points: take the budget's best points instead
        idx, tol = refine_to_budget(grid, curves, budget, keep=thermal), None
    order = np.argsort(energies, kind="stable")
    return grid[idx], energies[order], values[order][:, idx], tol


def tabulate_continuum(c: Continuum, smoothed: SmoothedSigma):
    grid = _candidate_grid([_candidates(c, smoothed)])
    if len(grid) < 2:
        return None
    values = _production(c, grid, smoothed)
    sl = _trim_leading_zeros(grid, values)
    if sl is None:
        return None
    grid, values = grid[sl], values[sl]
    idx, _ = thin_to_budget(grid, values, TOLERANCES, CONTINUUM_GRID_MAX, ABS_FLOOR * values.max(),
                            keep=grid == THERMAL)
    spectra = sorted(c.spectra, key=lambda s: s.incident_energy)
    # one spectrum per incident energy (the later one where a tabulation repeats an energy)
    spectra = [s for i, s in enumerate(spectra)
               if i + 1 == len(spectra) or spectra[i + 1].incident_energy != s.incident_energy]
    spectra = [_thin_spectrum(s) for s in _spread(spectra, SPECTRA_MAX)]
    return TabulatedReaction(c.origin, grid[idx], values[idx], spectra)


def _spread(spectra, count):
    """At most `count` spectra, evenly spread in ln(incident energy), the first and last always among them."""
    if len(spectra) <= count:
        return spectra
    u = np.log(np.maximum([s.incident_energy for s in spectra], E_MIN))
    picks = {0, len(spectra) - 1}
    for target in np.linspace(u[0], u[-1], count)[1:-1]:
        order = np.argsort(np.abs(u - target), kind="stable")
        picks.add(int(next(i for i in order if i not in picks)))
    return [spectra[i] for i in sorted(picks)]


def _thin_spectrum(s: Spectrum) -> Spectrum:
    idx, _ = thin_to_budget(s.energies, s.density, SPECTRUM_TOLERANCES, SPECTRUM_POINTS, 1e-3 * s.density.max())
    energies, density = s.energies[idx], s.density[idx]
    return Spectrum(s.incident_energy, energies, density / np.trapezoid(density, energies))


def build_record(lines: list[Line], continua: list[Continuum]) -> PhotonRecord:
    record = PhotonRecord()
    smoothed = SmoothedSigma()
    tab = tabulate_lines(lines, smoothed)
    if tab is not None:
        record.lines_grid, record.line_energies, record.line_values, record.line_tolerance = tab
    for c in continua:
        r = tabulate_continuum(c, smoothed)
        if r is not None and r.spectra:
            record.reactions.append(r)
    return record
