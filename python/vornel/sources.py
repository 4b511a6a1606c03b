"""Photon sources from radionuclides, and dose rates for a given activity.

>>> from vornel import sources
>>> source, per_decay = sources.radionuclide("Co60")   # a photon line-spectrum Source
>>> result = vornel.calculate_dose(layers, source, "AP")
>>> sources.dose_rate(result, 3.7e10, per_decay).usv_per_h

Lines come from the ENDF/B-VIII.1 decay sublibrary (``data/PROVENANCE-decay.md``): discrete
gamma rays, and by default X-rays and annihilation photons, as photons per decay.

Names are element symbol plus mass number, "m" for the first isomer and "m2", "m3" for higher
ones: "Co60", "Cs137", "Tc99m", "Am242m", "Ag95m2". Lookup also takes "Co-60", "co60",
"Tc-99m" and the "_m1" form of the physics tables ("Tc99_m1").

Equilibrium daughters: many nuclides are used as sources together with short-lived daughters,
whose photons are the ones that matter (the 661.7 keV line of a "Cs137" source is emitted by
Ba137m). For the parents in ``EQUILIBRIUM_DAUGHTERS``, ``radionuclide`` adds the daughters at
their equilibrium activity per decay of the parent (evaluated branching fractions and half-lives,
see ``equilibrium_activities``); all intensities are then per decay of the parent, so the
activity to give is that of the parent. Pass ``equilibrium=False`` for the bare nuclide.

Lines below ``min_energy_ev`` (default 10 keV, where the fluence-to-dose coefficients start)
are dropped from the spectrum and from the photons per decay. Bremsstrahlung of beta emitters
is not included.
"""

from __future__ import annotations

import difflib
import functools
import gzip
import json
import math
import re
from collections.abc import Mapping
from dataclasses import dataclass, field
from pathlib import Path
from types import MappingProxyType
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:  # the extension may not be built when this module is imported
    import vornel_core

__all__ = [
    "DEFAULT_MIN_ENERGY_EV",
    "EQUILIBRIUM_DAUGHTERS",
    "DoseRate",
    "dose_rate",
    "equilibrium_activities",
    "half_life",
    "names",
    "photon_lines",
    "radionuclide",
]

DEFAULT_MIN_ENERGY_EV = 10_000.0
SECONDS_PER_HOUR = 3600.0

# Parent -> daughters added in equilibrium, each listed after the members that feed it. Only
# daughters much shorter-lived than the parent, in the combinations customary for sealed and
# calibration sources ("Ra226" means radium with its short-lived progeny down to Po214).
EQUILIBRIUM_DAUGHTERS: Mapping[str, tuple[str, ...]] = MappingProxyType({
    "Ag108m": ("Ag108",),
    "Am242m": ("Am242",),
    "Ba140": ("La140",),
    "Cd109": ("Ag109m",),
    "Ce144": ("Pr144m", "Pr144"),
    "Cs137": ("Ba137m",),
    "Ge68": ("Ga68",),
    "Mo99": ("Tc99m",),
    "Pb210": ("Bi210", "Po210"),
    "Ra226": ("Rn222", "Po218", "At218", "Pb214", "Bi214", "Po214", "Tl210"),
    "Ra228": ("Ac228",),
    "Rn222": ("Po218", "At218", "Pb214", "Bi214", "Po214", "Tl210"),
    "Ru106": ("Rh106",),
    "Sn113": ("In113m",),
    "Sr82": ("Rb82",),
    "Sr90": ("Y90",),
    "Te132": ("I132",),
    "Th228": ("Ra224", "Rn220", "Po216", "Pb212", "Bi212", "Po212", "Tl208"),
    "U235": ("Th231",),
    "U238": ("Th234", "Pa234m", "Pa234"),
    "W188": ("Re188",),
})

_TABLE_PATH = Path(__file__).with_name("tables") / "decay_photons.json.gz"
_NAME = re.compile(r"([A-Za-z]{1,2})[-_ ]?(\d{1,3})(?:[-_ ]?[mM](\d?))?")


@dataclass(frozen=True)
class DoseRate:
    """A dose rate in Sv/h, with the same value in µSv/h."""

    sv_per_h: float
    usv_per_h: float = field(init=False)

    def __post_init__(self) -> None:
        object.__setattr__(self, "usv_per_h", self.sv_per_h * 1e6)


@functools.cache
def _table() -> Mapping[str, Any]:
    with gzip.open(_TABLE_PATH, "rt", encoding="ascii") as fh:
        return json.load(fh)["nuclides"]


def names() -> list[str]:
    """Names of all radionuclides with discrete photon lines, ordered by Z, A and isomer."""
    return [name for name, entry in _table().items() if "gamma" in entry or "xray" in entry]


def _canonical(name: str) -> str:
    if not isinstance(name, str):
        raise TypeError(f"radionuclide name must be a str, got {type(name).__name__}")
    text = name.strip()
    match = _NAME.fullmatch(text)
    if match is None:
        return text
    symbol, mass, isomer = match.groups()
    suffix = "" if isomer is None else "m" if isomer in ("", "1") else f"m{isomer}"
    return f"{symbol.capitalize()}{int(mass)}{suffix}"


def _entry(name: str) -> tuple[str, Mapping[str, Any]]:
    key = _canonical(name)
    table = _table()
    if key in table:
        return key, table[key]
    message = f"unknown radionuclide '{name}': not in the ENDF/B-VIII.1 decay data"
    close = difflib.get_close_matches(key, names(), n=3)
    hint = f"; did you mean {', '.join(repr(c) for c in close)}?" if close \
        else " (names look like 'Co60', 'Cs137', 'Tc99m')"
    raise ValueError(message + hint)


def half_life(name: str) -> float | None:
    """Half-life in seconds, or None for a stable nuclide (or one the evaluation gives none)."""
    return _entry(name)[1]["half_life_s"]


def _branching(parent: Mapping[str, Any], daughter: str) -> float:
    return sum(fraction for name, fraction in parent.get("daughters", ()) if name == daughter)


def equilibrium_activities(name: str) -> dict[str, float]:
    """Activity of each chain member per decay of the parent, in equilibrium.

    The parent itself is 1. In equilibrium every member decays with the parent's half-life
    T_p, so a daughter d of half-life T_d fed by members i with branching fractions b_i has
    activity (sum of b_i × A_i) × T_p / (T_p − T_d): the secular value when T_d ≪ T_p, the
    transient one (Tc99m over Mo99: 0.879 × 1.100) otherwise.
    Nuclides not in ``EQUILIBRIUM_DAUGHTERS`` give only themselves.
    """
    parent, _ = _entry(name)
    table = _table()
    activities = {parent: 1.0}
    head_half_life = table[parent]["half_life_s"]
    for daughter in EQUILIBRIUM_DAUGHTERS.get(parent, ()):
        feed = sum(activity * _branching(table[member], daughter) for member, activity in activities.items())
        activities[daughter] = feed * head_half_life / (head_half_life - table[daughter]["half_life_s"])
    return activities


def _nuclide_lines(entry: Mapping[str, Any], include_xrays: bool) -> list[list[float]]:
    lines = list(entry.get("gamma", ()))
    if include_xrays:
        lines += entry.get("xray", ())
    return lines


def photon_lines(
    name: str,
    *,
    min_energy_ev: float = DEFAULT_MIN_ENERGY_EV,
    include_xrays: bool = True,
    equilibrium: bool = True,
) -> list[tuple[float, float]]:
    """Photon lines of a radionuclide: (energy in eV, photons per decay), ascending in energy.

    Args:
        name: Nuclide name such as "Co60", "Cs137", "Tc99m".
        min_energy_ev: Lines below this energy are left out (default 10 keV, the lowest
            energy of the dose coefficients).
        include_xrays: Include X-rays and annihilation photons (ENDF radiation type 9; the
            511 keV photons of positron emitters are among them), not only gamma rays.
        equilibrium: Add the daughters of ``EQUILIBRIUM_DAUGHTERS`` in equilibrium; the
            intensities are then per decay of the parent.

    Raises:
        ValueError: unknown nuclide, a negative or non-finite ``min_energy_ev``, or no line
            at or above ``min_energy_ev``.
    """
    if not (isinstance(min_energy_ev, (int, float)) and math.isfinite(min_energy_ev) and min_energy_ev >= 0):
        raise ValueError(f"min_energy_ev must be a finite number >= 0, got {min_energy_ev!r}")
    key, entry = _entry(name)
    members = equilibrium_activities(key) if equilibrium else {key: 1.0}
    table = _table()
    merged: dict[float, float] = {}
    for member, activity in members.items():
        for energy, per_decay in _nuclide_lines(table[member], include_xrays):
            if energy >= min_energy_ev:
                merged[float(energy)] = merged.get(float(energy), 0.0) + activity * per_decay
    if not merged:
        raise ValueError(_no_lines_message(key, entry, members, min_energy_ev))
    return sorted(merged.items())


def _no_lines_message(key: str, entry: Mapping[str, Any], members: Mapping[str, float], min_energy_ev: float) -> str:
    if entry.get("stable"):
        return f"{key} is stable: it has no decay photons"
    if entry.get("continuum_only") and len(members) == 1:
        return f"{key} has only a continuous model gamma spectrum in the decay data, no discrete photon lines"
    below = any(_nuclide_lines(_table()[m], True) for m in members)
    chain = " with its daughters " + ", ".join(list(members)[1:]) if len(members) > 1 else ""
    if below:
        return (f"{key}{chain} has no photon lines at or above {min_energy_ev / 1e3:g} keV "
                "(lower min_energy_ev, or include_xrays, to use weaker or softer lines)")
    return f"{key}{chain} emits no photon lines (bremsstrahlung is not modelled)"


def radionuclide(
    name: str,
    *,
    min_energy_ev: float = DEFAULT_MIN_ENERGY_EV,
    include_xrays: bool = True,
    equilibrium: bool = True,
) -> tuple[vornel_core.Source, float]:
    """A photon line-spectrum ``Source`` for a radionuclide, and its photons per decay.

    The spectrum's weights are photons per decay (the engine normalises them), and the
    second value is their sum: a calculation gives dose per photon, and
    photons per decay × activity turns it into a rate (see ``dose_rate``).
    Options as for ``photon_lines``; with the default ``equilibrium=True`` a "Cs137" source
    includes Ba137m (0.851 photons of 661.7 keV per Cs137 decay).

    Raises:
        ValueError: unknown nuclide, or no photon line at or above ``min_energy_ev``.
    """
    lines = photon_lines(name, min_energy_ev=min_energy_ev, include_xrays=include_xrays, equilibrium=equilibrium)
    import vornel_core

    return vornel_core.Source("photon", lines), math.fsum(weight for _, weight in lines)


def dose_rate(result: Any, activity_bq: float, photons_per_decay: float) -> DoseRate:
    """Dose rate of a source of the given activity from a calculation's dose per photon.

    ``result`` is a ``CalcResult`` (anything with ``dose`` and, optionally, ``source_strength``);
    a result already scaled with ``scale`` is brought back to per-photon first, so scaling
    does not count twice. Dose rate = dose per photon × photons per decay × activity × 3600.

    Args:
        result: Dose calculation result for a photon source.
        activity_bq: Activity in Bq (decays per second) of the nuclide (of the parent when
            equilibrium daughters were included).
        photons_per_decay: The second value returned by ``radionuclide`` (required: a
            default of one photon per decay would silently halve a Co-60 dose rate). Pass 1.0
            to give ``activity_bq`` as a photon emission rate in photons per second.

    Raises:
        ValueError: result without a dose, a negative or non-finite activity, or a
            photons_per_decay that is not > 0.
    """
    dose = getattr(result, "dose", None)
    if dose is None:
        raise ValueError("result has no dose (a flux-only calculation); use calculate_dose")
    if not (math.isfinite(activity_bq) and activity_bq >= 0):
        raise ValueError(f"activity_bq must be a finite number >= 0, got {activity_bq!r}")
    if not (math.isfinite(photons_per_decay) and photons_per_decay > 0):
        raise ValueError(f"photons_per_decay must be a finite number > 0, got {photons_per_decay!r}")
    per_photon = dose / getattr(result, "source_strength", 1.0)
    return DoseRate(per_photon * photons_per_decay * activity_bq * SECONDS_PER_HOUR)
