"""Photon production of an ENDF-6 evaluation: MF12/MF13 lines and continua (spectra in MF15) and MF6 photons."""
from __future__ import annotations

import numpy as np

from .endf6 import is_histogram, parse_section, tab_eval
from .photon_model import Continuum, Line, histogram_points, normalised_spectrum, step_candidates

# Partial reactions that make up a redundant one when the evaluation does not tabulate it.
_PARTIALS = {
    4: range(50, 92), 16: range(875, 892), 101: range(102, 118), 103: range(600, 650),
    104: range(650, 700), 105: range(700, 750), 106: range(750, 800), 107: range(800, 850),
    18: (19, 20, 21, 38),
}
# Reaction families whose MF12 LO=2 sections describe levels of one residual nucleus.
_LEVEL_FAMILIES = [(50, 91), (600, 649), (650, 699), (700, 749), (750, 799), (800, 849), (875, 891)]


class ReactionXS:
    """Pointwise reaction cross sections (barn) of one evaluation, with redundant sums filled in."""

    def __init__(self, pointwise: dict[int, tuple[np.ndarray, np.ndarray]]):
        self._xs = dict(pointwise)

    def get(self, mt: int):
        if mt in self._xs:
            return self._xs[mt]
        built = self._build(mt)
        if built is not None:
            self._xs[mt] = built
        return built

    def _build(self, mt):
        parts = []
        if mt == 3 and 1 in self._xs and 2 in self._xs:
            x, total = self._xs[1]
            elastic = np.interp(x, *self._xs[2], left=0.0, right=0.0)
            return x, np.clip(total - elastic, 0.0, None)
        for p in _PARTIALS.get(mt, ()):
            if p in self._xs:
                parts.append(self._xs[p])
        if not parts:
            return None
        x = np.unique(np.concatenate([p[0] for p in parts]))
        return x, sum(np.interp(x, *p, left=0.0, right=0.0) for p in parts)


def _tab_fn(tab):
    return lambda e: tab_eval(tab, e)


def _constant(value):
    return lambda e: np.full(np.shape(e), value, dtype=float)


def _support(tab):
    """Breakpoints of a yield (both sides of its steps)."""
    return step_candidates(tab.x, is_histogram(tab))


class EndfPhotons:
    """Collects Lines and Continua from the photon sections of one evaluation."""

    def __init__(self, sections: dict[tuple[int, int], str], reactions: ReactionXS):
        self.sections = sections
        self.reactions = reactions
        self.lines: list[Line] = []
        self.continua: list[Continuum] = []
        self.notes: list[str] = []
        self.used_files: set[str] = set()

    def collect(self):
        levels = self._level_schemes()
        for (mf, mt) in sorted(self.sections):
            if mf == 12:
                self._mf12(mt, levels)
            elif mf == 13:
                self._mf13(mt)
            elif mf == 6:
                self._mf6(mt)
        return self

    # ---- MF12 / MF13 -------------------------------------------------------------------------
    def _sigma(self, mt):
        xs = self.reactions.get(mt)
        if xs is None:
            self.notes.append(f"MT{mt}: no cross section for photon yields; skipped")
        return xs

    def _mf12(self, mt, levels):
        data = parse_section(self.sections[12, mt], 12)
        if data["LO"] == 2:
            self._transitions(mt, data, levels)
            return
        if data["LO"] != 1:
            return
        xs = self._sigma(mt)
        if xs is None:
            return
        self.used_files.add("MF12")
        continuum_tabs = []
        for k in data["multiplicities"]:
            y = k["y"]
            if k["LF"] == 1 or k["Eg"] <= 0:
                continuum_tabs.append(y)
                continue
            self.lines.append(Line(float(k["Eg"]), f"MT{mt} MF12", _support(y), _tab_fn(y), xs))
        for y in continuum_tabs:
            self._continuum(mt, "MF12", _support(y), _tab_fn(y), xs)

    def _mf13(self, mt):
        data = parse_section(self.sections[13, mt], 13)
        self.used_files.add("MF13")
        for k in data["photons"]:
            s = k["sigma"]
            cand = step_candidates(s.x, is_histogram(s))
            if k["LF"] == 1 or k["EG"] <= 0:
                self._continuum(mt, "MF13", cand, _tab_fn(s), None)
            else:
                self.lines.append(Line(float(k["EG"]), f"MT{mt} MF13", cand, _tab_fn(s)))

    def _continuum(self, mt, origin, candidates, factor, xs):
        """A continuum whose spectrum is in MF15; partial distributions become separate entries."""
        if (15, mt) not in self.sections:
            self.notes.append(f"MT{mt}: continuum photons without MF15 spectrum; skipped")
            return
        self.used_files.add("MF15")
        data = parse_section(self.sections[15, mt], 15)
        for j, sub in enumerate(data["subsections"]):
            p = sub["p"]
            spectra = []
            for e_inc, g in zip(sub["E"], sub["g"]):
                x, d = (histogram_points(g.x, g.y) if is_histogram(g) else (g.x, g.y))
                s = normalised_spectrum(e_inc, x, d)
                if s is not None:
                    spectra.append(s)
            if not spectra:
                continue
            fn = (lambda f, tab: (lambda e: f(e) * tab_eval(tab, e)))(factor, p)
            cand = np.unique(np.concatenate((candidates, _support(p))))
            label = f"MT{mt} {origin}/MF15" + (f" part {j + 1}" if len(data["subsections"]) > 1 else "")
            self.continua.append(Continuum(label, cand, fn, spectra, xs))

    # ---- MF12 LO=2: transition probability arrays ----------------------------------------------
    def _level_schemes(self):
        """Per reaction family, level energy -> list of (lower level, transition probability, photon fraction)."""
        schemes = {}
        for (mf, mt), text in self.sections.items():
            if mf != 12:
                continue
            data = parse_section(text, 12)
            if data["LO"] != 2:
                continue
            fam = _family(mt)
            trans = [(t["ES"], t["TP"], t.get("GP", 1.0)) for t in data["transitions"]]
            schemes.setdefault(fam, {})[float(data["ES_NS"])] = trans
        return schemes

    def _transitions(self, mt, data, schemes):
        xs = self._sigma(mt)
        if xs is None:
            return
        self.used_files.add("MF12")
        scheme = schemes.get(_family(mt), {})
        photons: dict[float, float] = {}
        _cascade(float(data["ES_NS"]), 1.0, scheme, photons, depth=0)
        for energy, mult in sorted(photons.items()):
            if energy > 0 and mult > 0:
                self.lines.append(Line(energy, f"MT{mt} MF12 LO=2", np.zeros(0), _constant(mult), xs))

    # ---- MF6 photons ------------------------------------------------------------------------------
    def _mf6(self, mt):
        text = self.sections[6, mt]
        data = parse_section(text, 6)
        photons = [p for p in data["products"] if p["ZAP"] == 0]
        if not photons:
            return
        xs = self._sigma(mt)
        if xs is None:
            return
        self.used_files.add("MF6")
        for p in photons:
            y = p["y_i"]
            if p["LAW"] == 2 and p["AWP"] > 0:
                # two-body photon emission: the photon energy stands in AWP
                self.lines.append(Line(float(p["AWP"]), f"MT{mt} MF6", _support(y), _tab_fn(y), xs))
            elif p["LAW"] == 1:
                self._mf6_law1(mt, xs, y, p["distribution"])
            else:
                self.notes.append(f"MT{mt} MF6: photon law {p['LAW']} not tabulated")

    def _mf6_law1(self, mt, xs, y, dist):
        e_inc = np.asarray(dist["E"], dtype=float)
        histogram = dist["LEP"] == 1
        discrete: dict[object, list] = {}
        nds = {d["ND"] for d in dist["distribution"]}
        by_index = len(nds) == 1
        frac_cont = np.zeros(len(e_inc))
        spectra = []
        for i, d in enumerate(dist["distribution"]):
            ep = np.abs(np.asarray(d["E'"], dtype=float))
            f0 = np.asarray(d["b"][:, 0], dtype=float)
            nd = d["ND"]
            for k in range(nd):
                key = k if by_index else round(ep[k])
                entry = discrete.setdefault(key, [ep[k], np.zeros(len(e_inc))])
                entry[1][i] += f0[k]
            x, f = ep[nd:], f0[nd:]
            if len(x) >= 2:
                if histogram:
                    frac_cont[i] = float(np.sum(f[:-1] * np.diff(x)))
                    x, f = histogram_points(x, f)
                else:
                    frac_cont[i] = float(np.trapezoid(f, x))
                s = normalised_spectrum(e_inc[i], x, f)
                if s is not None:
                    spectra.append(s)
        cand = np.unique(np.concatenate((_support(y), e_inc)))
        for energy, frac in discrete.values():
            fn = (lambda fr: (lambda e: tab_eval(y, e) * np.interp(e, e_inc, fr)))(frac)
            self.lines.append(Line(float(energy), f"MT{mt} MF6", cand, fn, xs))
        if spectra and np.any(frac_cont > 0):
            fn = lambda e: tab_eval(y, e) * np.interp(e, e_inc, frac_cont)
            self.continua.append(Continuum(f"MT{mt} MF6", cand, fn, spectra, xs))


def _family(mt):
    for lo, hi in _LEVEL_FAMILIES:
        if lo <= mt <= hi:
            return lo
    return mt


def _find_level(energy, scheme):
    for es in scheme:
        if abs(es - energy) <= max(1e-4 * es, 100.0):
            return es
    return None


def _cascade(level, weight, scheme, photons, depth):
    """Adds the photons of the de-excitation of `level` (weight = probability of populating it)."""
    if depth > 100 or level <= 0:
        return
    key = _find_level(level, scheme)
    if key is None:
        return
    for lower, prob, photon_fraction in scheme[key]:
        w = weight * prob
        e_gamma = level - lower
        if e_gamma > 0 and w > 0:
            # internal conversion takes the rest of the transitions, but the lower level is fed all the same
            e_round = round(e_gamma, 1)
            photons[e_round] = photons.get(e_round, 0.0) + w * photon_fraction
            _cascade(lower, w, scheme, photons, depth + 1)
