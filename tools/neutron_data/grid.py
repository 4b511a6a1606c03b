"""Grid helpers: the run-time interpolation rule mirrored in numpy, and thinning of tabulated curves."""
from __future__ import annotations

import math

import numpy as np
from numba import njit


def runtime_interp(x0, x1, y0, y1, x):
    """Interpolates the way the compiled lookup does: log-log on positive intervals, else linear."""
    x0, x1, y0, y1, x = np.broadcast_arrays(*(np.asarray(v, dtype=float) for v in (x0, x1, y0, y1, x)))
    lin = y0 + (y1 - y0) * (x - x0) / np.where(x1 > x0, x1 - x0, 1.0)
    positive = (x0 > 0) & (x1 > 0) & (y0 > 0) & (y1 > 0) & (x1 > x0)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.log(np.where(positive, x / x0, 1.0)) / np.log(np.where(positive, x1 / x0, 2.0))
        loglog = np.exp(np.log(np.where(positive, y0, 1.0)) + t * np.log(np.where(positive, y1 / y0, 1.0)))
    return np.where(positive, loglog, lin)


def evaluate_runtime(grid, values, x):
    """Evaluates a thinned table at points x (inside the grid) with the run-time rule."""
    grid = np.asarray(grid, dtype=float)
    values = np.asarray(values, dtype=float)
    x = np.asarray(x, dtype=float)
    i = np.clip(np.searchsorted(grid, x, side="right") - 1, 0, len(grid) - 2)
    return runtime_interp(grid[i], grid[i + 1], values[i], values[i + 1], x)


@njit(cache=True)
def _interval_ok(x, ys, i, j, rel_tol, abs_tol):
    """Whether every point strictly between i and j is reproduced by interpolating from i to j."""
    x0, x1 = x[i], x[j]
    for k in range(ys.shape[0]):
        y0, y1 = ys[k, i], ys[k, j]
        loglog = x0 > 0 and y0 > 0 and y1 > 0
        if loglog:
            lx = math.log(x1 / x0)
            ly = math.log(y1 / y0)
        for m in range(i + 1, j):
            if loglog:
                approx = y0 * math.exp(ly * math.log(x[m] / x0) / lx)
            else:
                approx = y0 + (y1 - y0) * (x[m] - x0) / (x1 - x0)
            exact = ys[k, m]
            if abs(approx - exact) > rel_tol * abs(exact) + abs_tol[k]:
                return False
    return True


@njit(cache=True)
def _thin(x, ys, rel_tol, abs_tol, fixed):
    n = x.shape[0]
    kept = np.empty(n, dtype=np.int64)
    kept[0] = 0
    count = 1
    i = 0
    limit_pos = 0
    fixed_idx = np.flatnonzero(fixed)
    stride = 2
    while i < n - 1:
        while fixed_idx[limit_pos] <= i:
            limit_pos += 1
        limit = fixed_idx[limit_pos]
        good = i + 1
        trial = min(i + stride, limit)
        bad = limit + 1
        while trial > good:
            if _interval_ok(x, ys, i, trial, rel_tol, abs_tol):
                good = trial
                if trial == limit:
                    break
                trial = min(i + 2 * (trial - i), limit)
            else:
                bad = trial
                break
        while bad - good > 1:
            mid = (good + bad) // 2
            if _interval_ok(x, ys, i, mid, rel_tol, abs_tol):
                good = mid
            else:
                bad = mid
        kept[count] = good
        count += 1
        stride = max(2, good - i)
        i = good
    return kept[:count]


def thin(x, ys, rel_tol, abs_tol=None, keep=None):
    """Indices of the points to keep so that interpolating between them reproduces every dropped point.

    `ys` is one curve or a stack of curves sharing the grid `x`; a dropped point must be matched by all
    curves within rel_tol * |y| + abs_tol, interpolated by the run-time rule. Repeated energies (steps)
    and points flagged in `keep` survive.
    """
    x = np.ascontiguousarray(x, dtype=float)
    ys = np.ascontiguousarray(np.atleast_2d(np.asarray(ys, dtype=float)))
    n = len(x)
    if n <= 2:
        return np.arange(n)
    abs_tol = np.zeros(len(ys)) if abs_tol is None else np.broadcast_to(np.asarray(abs_tol, dtype=float), (len(ys),))
    fixed = np.zeros(n, dtype=bool)
    fixed[[0, n - 1]] = True
    step = np.flatnonzero(x[1:] == x[:-1])
    fixed[step] = True
    fixed[step + 1] = True
    if keep is not None:
        fixed |= np.asarray(keep, dtype=bool)
    return _thin(x, ys, float(rel_tol), np.ascontiguousarray(abs_tol), fixed)


def thin_to_budget(x, ys, rel_tols, max_points, abs_tol=None, keep=None):
    """Thins with the first tolerance of `rel_tols` that fits max_points (the last one otherwise).

    Each looser pass starts from the points the previous one kept, which bounds the work on long
    tabulations (the dropped points of earlier passes were already within the tighter tolerance).
    Returns (indices, tolerance used)."""
    x = np.asarray(x, dtype=float)
    ys = np.atleast_2d(np.asarray(ys, dtype=float))
    idx = np.arange(len(x))
    keep = None if keep is None else np.asarray(keep, dtype=bool)
    tol = None
    for tol in rel_tols:
        sub = thin(x[idx], ys[:, idx], tol, abs_tol, None if keep is None else keep[idx])
        idx = idx[sub]
        if len(idx) <= max_points:
            break
    return idx, tol


def max_relative_error(x, y, kept):
    """Largest |interpolated - exact| / |exact| over every point of (x, y) when only `kept` (sorted indices,
    both ends included) remain; each point is interpolated inside the kept interval that holds its index, so
    both values at a step count. A point of value 0 that is not reproduced exactly counts as infinite."""
    x = np.asarray(x, dtype=float)
    y = np.asarray(y, dtype=float)
    kept = np.asarray(kept, dtype=np.int64)
    if len(kept) < 2:
        return 0.0
    k = np.clip(np.searchsorted(kept, np.arange(len(x)), side="right") - 1, 0, len(kept) - 2)
    i, j = kept[k], kept[k + 1]
    approx = runtime_interp(x[i], x[j], y[i], y[j], x)
    approx[kept] = y[kept]
    diff = np.abs(approx - y)
    with np.errstate(divide="ignore", invalid="ignore"):
        rel = np.where(y != 0, diff / np.abs(y), np.where(diff > 0, np.inf, 0.0))
    return float(rel.max())


def lethargy_average(x, ys, half_width):
    """Running mean of each curve over ln(E) +- half_width, the window narrowed symmetrically near the ends.

    Used on photon production so that narrow resonances are carried by their local mean instead of
    thousands of points; smooth parts (1/v, thresholds wider than the window) keep their values, and the
    end points keep theirs exactly."""
    x = np.asarray(x, dtype=float)
    ys = np.atleast_2d(np.asarray(ys, dtype=float))
    u = np.log(x)
    du = np.diff(u)
    cum = np.concatenate((np.zeros((len(ys), 1)), np.cumsum(0.5 * (ys[:, 1:] + ys[:, :-1]) * du, axis=1)), axis=1)
    w = np.minimum(half_width, np.minimum(u - u[0], u[-1] - u))
    lo, hi = u - w, u + w
    out = np.empty_like(ys)
    for k in range(len(ys)):
        out[k] = (np.interp(hi, u, cum[k]) - np.interp(lo, u, cum[k])) / np.where(w > 0, 2 * w, 1.0)
    return np.where(w > 0, out, ys)


def refine_to_budget(x, ys, max_points, keep=None):
    """Exactly-budgeted grid: starting from the ends (and `keep`), repeatedly adds the point worst
    reproduced by interpolation, the error of each curve measured against that curve's maximum."""
    x = np.asarray(x, dtype=float)
    ys = np.atleast_2d(np.asarray(ys, dtype=float))
    n = len(x)
    chosen = np.zeros(n, dtype=bool)
    chosen[[0, n - 1]] = True
    step = np.flatnonzero(x[1:] == x[:-1])
    chosen[step] = chosen[step + 1] = True
    if keep is not None:
        chosen |= np.asarray(keep, dtype=bool)
    scale = np.maximum(np.abs(ys).max(axis=1), 1e-300)[:, None]
    while chosen.sum() < max_points:
        idx = np.flatnonzero(chosen)
        approx = np.vstack([evaluate_runtime(x[idx], y[idx], x) for y in ys])
        err = (np.abs(approx - ys) / scale).max(axis=0)
        err[chosen] = -1.0
        worst = int(np.argmax(err))
        if err[worst] <= 0:
            break
        chosen[worst] = True
    return np.flatnonzero(chosen)
