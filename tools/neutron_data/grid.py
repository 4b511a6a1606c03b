"""Grid helpers: the run-time interpolation rule mirrored in numpy, and thinning of tabulated curves."""
from __future__ import annotations

import numpy as np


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


def _segment_ok(x, ys, i, j, rel_tol, abs_tol):
    if j - i < 2:
        return True
    x0, x1 = x[i], x[j]
    xm = x[i + 1 : j]
    y0, y1 = ys[:, i : i + 1], ys[:, j : j + 1]
    exact = ys[:, i + 1 : j]
    approx = y0 + (y1 - y0) * ((xm - x0) / (x1 - x0))
    if x0 > 0:
        positive = ((y0 > 0) & (y1 > 0))[:, 0]
        if positive.any():
            t = np.log(xm / x0) / np.log(x1 / x0)
            yp0, yp1 = y0[positive], y1[positive]
            approx[positive] = yp0 * np.exp(t * np.log(yp1 / yp0))
    return bool(np.all(np.abs(approx - exact) <= rel_tol * np.abs(exact) + abs_tol[:, None]))


def thin(x, ys, rel_tol, abs_tol=None, keep=None):
    """Indices of the points to keep so that interpolating between them reproduces every dropped point.

    `ys` is one curve or a stack of curves sharing the grid `x`; a dropped point must be matched by all
    curves within rel_tol * |y| + abs_tol. Repeated energies (steps) and points flagged in `keep` survive.
    """
    x = np.asarray(x, dtype=float)
    ys = np.atleast_2d(np.asarray(ys, dtype=float))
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
    fixed_idx = np.flatnonzero(fixed)
    kept = [0]
    i = 0
    while i < n - 1:
        limit = fixed_idx[np.searchsorted(fixed_idx, i, side="right")]
        good, trial = i + 1, i + 2
        while trial <= limit and _segment_ok(x, ys, i, trial, rel_tol, abs_tol):
            good, trial = trial, i + 2 * (trial - i)
        bad = min(trial, limit + 1)
        while bad - good > 1:
            mid = (good + bad) // 2
            if _segment_ok(x, ys, i, mid, rel_tol, abs_tol):
                good = mid
            else:
                bad = mid
        kept.append(good)
        i = good
    return np.asarray(kept)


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


def lethargy_average(x, ys, half_width):
    """Running mean of each curve over ln(E) +- half_width (window shortened at the ends).

    Used on photon production so that narrow resonances are carried by their local mean instead of
    thousands of points; smooth parts (1/v, thresholds wider than the window) are left as they are."""
    x = np.asarray(x, dtype=float)
    ys = np.atleast_2d(np.asarray(ys, dtype=float))
    u = np.log(x)
    du = np.diff(u)
    cum = np.concatenate((np.zeros((len(ys), 1)), np.cumsum(0.5 * (ys[:, 1:] + ys[:, :-1]) * du, axis=1)), axis=1)
    lo = np.maximum(u - half_width, u[0])
    hi = np.minimum(u + half_width, u[-1])
    width = hi - lo
    out = np.empty_like(ys)
    for k in range(len(ys)):
        out[k] = (np.interp(hi, u, cum[k]) - np.interp(lo, u, cum[k])) / np.where(width > 0, width, 1.0)
    return np.where(width > 0, out, ys)
