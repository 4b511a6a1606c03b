"""Source-independent description of neutron-induced photon production before it is tabulated."""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import Callable

import numpy as np

# Relative shift that turns a histogram step at x into two points (x*(1-STEP), x).
STEP = 1e-7


@dataclass
class Line:
    """A discrete photon line of one reaction.

    Production cross section (barn) = factor(E) * sigma(E): `sigma` is the reaction's pointwise cross
    section (energies, barn), or None when `factor` is the production cross section itself; `factor` is
    the photon yield (smooth, with its breakpoints in `candidates`)."""

    energy: float                      # eV
    origin: str                        # e.g. "MT102 MF12"
    candidates: np.ndarray             # incident energies where the factor has structure
    factor: Callable[[np.ndarray], np.ndarray]
    sigma: tuple[np.ndarray, np.ndarray] | None = None


@dataclass
class Spectrum:
    incident_energy: float
    energies: np.ndarray               # outgoing photon energies, eV, ascending
    density: np.ndarray                # per eV, unit integral (trapezoid)


@dataclass
class Continuum:
    """Continuum photons of one reaction; production as for Line."""

    origin: str
    candidates: np.ndarray
    factor: Callable[[np.ndarray], np.ndarray]
    spectra: list[Spectrum] = field(default_factory=list)
    sigma: tuple[np.ndarray, np.ndarray] | None = None


def histogram_points(x, y):
    """Point form of a histogram (value y[i] on [x[i], x[i+1])), so that linear interpolation keeps the steps."""
    x = np.asarray(x, dtype=float)
    y = np.asarray(y, dtype=float)
    if len(x) < 2:
        return x.copy(), y.copy()
    xs = [x[0]]
    ys = [y[0]]
    for i in range(1, len(x)):
        before = x[i] * (1.0 - STEP) if x[i] > 0 else x[i] - STEP
        if before > xs[-1]:
            xs.append(before)
            ys.append(y[i - 1])
        xs.append(x[i])
        ys.append(y[i] if i < len(x) - 1 else y[i - 1])
    return np.asarray(xs), np.asarray(ys)


def normalised_spectrum(incident_energy, energies, density):
    """Spectrum with a unit trapezoid integral, or None when the tabulation carries no weight."""
    energies = np.asarray(energies, dtype=float)
    density = np.clip(np.asarray(density, dtype=float), 0.0, None)
    if len(energies) < 2 or len(density) != len(energies):
        return None
    order = np.argsort(energies, kind="stable")
    energies, density = energies[order], density[order]
    keep = np.concatenate(([True], np.diff(energies) > 0))
    energies, density = energies[keep], density[keep]
    if len(energies) < 2:
        return None
    area = float(np.trapezoid(density, energies))
    if not np.isfinite(area) or area <= 0:
        return None
    return Spectrum(float(incident_energy), energies, density / area)


def step_candidates(x, histogram: bool):
    x = np.asarray(x, dtype=float)
    if not histogram:
        return x
    return np.concatenate((x, x[x > 0] * (1.0 - STEP)))
