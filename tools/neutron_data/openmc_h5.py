"""OpenMC HDF5 incident-neutron libraries read directly with h5py: total cross section and photon products."""
from __future__ import annotations

import h5py
import numpy as np
from endf.function import Tabulated1D

from .endf6 import is_histogram, tab_eval
from .photon_model import Continuum, Line, histogram_points, normalised_spectrum, step_candidates


def _text(value) -> str:
    return value.decode() if isinstance(value, bytes) else str(value)


class OpenMCNuclide:
    def __init__(self, path):
        self.file = h5py.File(path, "r")
        self.group = next(iter(self.file.values()))
        self.temperature = sorted(self.group["energy"].keys())[0]  # e.g. "294K"
        self.energy = np.asarray(self.group["energy"][self.temperature], dtype=float)
        # the grids were written through single precision on the way; restore the nominal lower end
        self.energy[np.isclose(self.energy, 1e-5, rtol=1e-9, atol=0)] = 1e-5
        self.notes: list[str] = []

    def close(self):
        self.file.close()

    @property
    def temperature_k(self) -> float:
        return float(self.temperature.rstrip("K"))

    def _reaction_xs(self, reaction):
        ds = reaction[self.temperature]["xs"]
        start = int(ds.attrs["threshold_idx"])
        values = np.zeros_like(self.energy)
        values[start : start + ds.shape[0]] = ds[()]
        return values

    def total(self):
        """Total cross section: sum of the non-redundant reactions on the union grid (no MT1 is stored)."""
        total = np.zeros_like(self.energy)
        for reaction in self.group["reactions"].values():
            mt = int(reaction.attrs["mt"])
            if int(reaction.attrs["redundant"]) or mt >= 200 and not 600 <= mt < 900:
                continue
            total += self._reaction_xs(reaction)
        return self.energy, total

    def capture_at(self, energy):
        reactions = self.group["reactions"]
        if "reaction_102" not in reactions:
            return None
        return float(np.interp(energy, self.energy, self._reaction_xs(reactions["reaction_102"])))

    # ---- photons --------------------------------------------------------------------------------
    def photons(self):
        lines, continua = [], []
        for reaction in self.group["reactions"].values():
            mt = int(reaction.attrs["mt"])
            products = [reaction[k] for k in reaction if k.startswith("product_")
                        and _text(reaction[k].attrs["particle"]) == "photon"]
            if not products:
                continue
            xs = self._reaction_xs(reaction)
            nz = np.flatnonzero(xs > 0)
            if len(nz) == 0:
                continue
            first = max(nz[0] - 1, 0)
            sigma = (self.energy[first:], xs[first:])
            for product in products:
                self._product(mt, product, sigma, lines, continua)
        return lines, continua

    def _product(self, mt, product, sigma, lines, continua):
        ytab, ycand = _yield(product["yield"])
        n_dist = int(product.attrs.get("n_distribution", 1))
        for i in range(n_dist):
            dist = product[f"distribution_{i}"]
            if _text(dist.attrs["type"]) != "uncorrelated" or "energy" not in dist:
                self.notes.append(f"MT{mt}: photon distribution {_text(dist.attrs['type'])} not tabulated")
                continue
            applicability = _applicability(dist, n_dist)
            energy = dist["energy"]
            kind = _text(energy.attrs["type"])
            factor = (lambda app: (lambda e: ytab(e) * app(e)))(applicability)
            if kind == "discrete_photon":
                lines.append(Line(float(energy.attrs["energy"]), f"MT{mt} HDF5", ycand, factor, sigma))
            elif kind == "continuous":
                e_inc, spectra, discrete, frac_cont = _continuous_spectra(energy)
                for line_energy, prob in discrete:
                    fn = (lambda f, p: (lambda e: f(e) * np.interp(e, e_inc, p)))(factor, prob)
                    lines.append(Line(line_energy, f"MT{mt} HDF5", np.unique(np.concatenate((ycand, e_inc))), fn, sigma))
                if spectra and np.any(frac_cont > 0):
                    fn = (lambda f, p: (lambda e: f(e) * np.interp(e, e_inc, p)))(factor, frac_cont)
                    continua.append(Continuum(f"MT{mt} HDF5", np.unique(np.concatenate((ycand, e_inc))), fn,
                                              spectra, sigma))
            else:
                self.notes.append(f"MT{mt}: photon energy distribution {kind} not tabulated")


def _yield(ds):
    kind = _text(ds.attrs["type"])
    if kind == "Tabulated1D":
        x, y = ds[()]
        tab = Tabulated1D(x, y, ds.attrs["breakpoints"], ds.attrs["interpolation"])
        return (lambda e: tab_eval(tab, e)), step_candidates(x, is_histogram(tab))
    if kind == "Polynomial":
        coeffs = np.asarray(ds[()], dtype=float)
        return (lambda e: np.polynomial.polynomial.polyval(np.asarray(e, dtype=float), coeffs)), np.asarray([])
    raise ValueError(f"yield type {kind}")


def _applicability(dist, n_dist):
    if n_dist == 1 or "applicability" not in dist:
        return lambda e: np.ones_like(np.asarray(e, dtype=float))
    ds = dist["applicability"]
    x, y = ds[()]
    tab = Tabulated1D(x, y, ds.attrs["breakpoints"], ds.attrs["interpolation"])
    return lambda e: tab_eval(tab, e)


def _continuous_spectra(energy):
    """Per incident energy: the continuum spectrum (unit area), the discrete photons listed ahead of it
    (energy, probability per incident energy) and the continuum's share of the photons."""
    e_inc = np.asarray(energy["energy"][()], dtype=float)
    table = energy["distribution"]
    data = table[()]
    offsets = list(table.attrs["offsets"]) + [data.shape[1]]
    interp = table.attrs["interpolation"]
    n_discrete = table.attrs["n_discrete_lines"]
    spectra = []
    discrete: dict[object, list] = {}
    by_index = len(set(int(k) for k in n_discrete)) == 1
    frac_cont = np.zeros(len(e_inc))
    for i, e in enumerate(e_inc):
        start, nd, hi = offsets[i], int(n_discrete[i]), offsets[i + 1]
        for k in range(nd):
            photon = float(data[0, start + k])
            key = k if by_index else round(photon)
            entry = discrete.setdefault(key, [photon, np.zeros(len(e_inc))])
            entry[1][i] += float(data[1, start + k])
        x, p = data[0, start + nd : hi], data[1, start + nd : hi]
        if len(x) < 2:
            continue
        if int(interp[i]) == 1:
            frac_cont[i] = float(np.sum(p[:-1] * np.diff(x)))
            x, p = histogram_points(x, p)
        else:
            frac_cont[i] = float(np.trapezoid(p, x))
        s = normalised_spectrum(e, x, p)
        if s is not None:
            spectra.append(s)
    return e_inc, spectra, [tuple(v) for v in discrete.values()], frac_cont
