"""Named shielding materials, ready to put into a ``Layer``.

>>> from vornel import materials
>>> concrete = materials.get("concrete-ordinary")      # a vornel_core.Material
>>> materials.search("steel")                           # keys whose name or alias mentions steel
>>> materials.entry("lead").source                      # where the numbers come from

Lookup ignores case, spaces, hyphens and underscores, and knows common aliases
("ordinary concrete", "SS304", "aluminum", "heavy water", ...).

Unless an entry says otherwise, its element mass fractions and density are those of the
"Compendium of Material Composition Data for Radiation Transport Modeling", PNNL-15870 Rev. 2,
Pacific Northwest National Laboratory (2021), cited below as "PNNL-15870 Rev. 2" with the
compendium's own name of the entry. A few entries are derived from compendium entries (an
enrichment or a different boron loading); their notes say how. Densities of real materials vary
(concrete with its aggregate and water content, polyethylene with its grade); use the entry as a
starting point and override the density when the actual material is known.
"""

from __future__ import annotations

import difflib
import re
from collections.abc import Iterator, Mapping
from dataclasses import dataclass
from types import MappingProxyType

import vornel_core

__all__ = ["LibraryEntry", "entries", "entry", "get", "library", "names", "search"]

_COMPENDIUM = "PNNL-15870 Rev. 2"


@dataclass(frozen=True)
class LibraryEntry:
    """One library material: its composition, density and where they come from."""

    key: str
    title: str
    density: float  # g/cm³
    composition: Mapping[str, float]
    source: str
    fraction: str = "mass"
    aliases: tuple[str, ...] = ()
    note: str = ""

    def __post_init__(self) -> None:
        object.__setattr__(self, "composition", MappingProxyType(dict(self.composition)))

    def material(self) -> vornel_core.Material:
        """A new ``vornel_core.Material`` with this entry's composition and density."""
        return vornel_core.Material(dict(self.composition), self.density, self.fraction)


def _compendium(key, title, density, composition, *, aliases=(), note="", fraction="mass"):
    return LibraryEntry(
        key=key,
        title=title,
        density=density,
        composition=composition,
        source=f'{_COMPENDIUM}, "{title}"',
        fraction=fraction,
        aliases=tuple(aliases),
        note=note,
    )


# --- derived compositions -------------------------------------------------------------------

# Polyethylene and boron carbide as the compendium gives them; its borated polyethylene is B4C
# dispersed in (C2H4)n, so other boron loadings follow from the same two components.
_POLYETHYLENE = {"H": 0.143724, "C": 0.856276}
_BORON_CARBIDE = {"B": 0.782671, "C": 0.217329}


def _borated_polyethylene(boron_mass_fraction: float) -> dict[str, float]:
    b4c = boron_mass_fraction / _BORON_CARBIDE["B"]
    return {
        "H": (1.0 - b4c) * _POLYETHYLENE["H"],
        "B": b4c * _BORON_CARBIDE["B"],
        "C": (1.0 - b4c) * _POLYETHYLENE["C"] + b4c * _BORON_CARBIDE["C"],
    }


# Enriching lithium changes the mass of a formula unit but not the crystal, so the number
# density of LiF stays that of natural LiF and the density scales with the molar mass.
_LI6_MASS, _LI7_MASS, _F19_MASS = 6.015123, 7.016003, 18.998403  # g/mol (AME)
_LI6_NATURAL = 0.0759  # atom fraction (IUPAC representative isotopic composition)


def _enriched_lif_density(li6_atom_fraction: float, natural_density: float = 2.635) -> float:
    def molar_mass(x6: float) -> float:
        return x6 * _LI6_MASS + (1.0 - x6) * _LI7_MASS + _F19_MASS

    return natural_density * molar_mass(li6_atom_fraction) / molar_mass(_LI6_NATURAL)


# --- the library ----------------------------------------------------------------------------

_ENTRIES: tuple[LibraryEntry, ...] = (
    # Concretes
    _compendium(
        "concrete-ordinary", "Concrete, Ordinary (NIST)", 2.3,
        {"H": 0.0221, "C": 0.002484, "O": 0.574931, "Na": 0.015208, "Mg": 0.001266,
         "Al": 0.019953, "Si": 0.304627, "K": 0.010045, "Ca": 0.042951, "Fe": 0.006435},
        aliases=("ordinary concrete", "concrete", "normal concrete", "concrete nist"),
        note="The NIST ordinary concrete; same entry as \"Concrete, Ordinary\" of PNNL-15870 Rev. 1.",
    ),
    _compendium(
        "concrete-portland", "Concrete, Portland", 2.3,
        {"H": 0.01, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872,
         "Si": 0.337021, "K": 0.013, "Ca": 0.044, "Fe": 0.014},
        aliases=("portland concrete",),
    ),
    _compendium(
        "concrete-nbs03", "Concrete, Ordinary (NBS 03)", 2.35,
        {"H": 0.008485, "C": 0.050064, "O": 0.473483, "Mg": 0.024183, "Al": 0.036063,
         "Si": 0.1451, "S": 0.00297, "K": 0.001697, "Ca": 0.246924, "Fe": 0.011031},
        aliases=("nbs 03 concrete", "nbs03"),
        note="Limestone aggregate; from ANSI/ANS-6.4-1985.",
    ),
    _compendium(
        "concrete-nbs04", "Concrete, Ordinary (NBS 04)", 2.35,
        {"H": 0.005558, "O": 0.498076, "Na": 0.017101, "Mg": 0.002565, "Al": 0.045746,
         "Si": 0.315092, "S": 0.001283, "K": 0.019239, "Ca": 0.082941, "Fe": 0.012398},
        aliases=("nbs 04 concrete", "nbs04"),
        note="Siliceous aggregate; from ANSI/ANS-6.4-1985.",
    ),
    _compendium(
        "concrete-regulatory", "Concrete, Regulatory Concrete (developed for U.S. NRC)", 2.3,
        {"H": 0.01, "O": 0.532, "Na": 0.029, "Al": 0.034, "Si": 0.337, "Ca": 0.044, "Fe": 0.014},
        aliases=("regulatory concrete", "nrc concrete"),
        note="The SCALE standard-composition concrete.",
    ),
    _compendium(
        "concrete-barite", "Concrete, Barite (Type BA)", 3.35,
        {"H": 0.003585, "O": 0.311622, "Mg": 0.001195, "Al": 0.004183, "Si": 0.010457,
         "S": 0.107858, "Ca": 0.050194, "Fe": 0.047505, "Ba": 0.4634},
        aliases=("barite concrete", "baryte concrete", "heavy concrete", "concrete ba"),
        note="Barytes (BaSO4 ore) aggregate; from ANSI/ANS-6.4-1985.",
    ),
    _compendium(
        "concrete-magnetite", "Concrete, Magnetite", 3.53,
        {"H": 0.003113, "O": 0.330504, "Mg": 0.009338, "Al": 0.023486, "Si": 0.02575,
         "S": 0.001415, "Ca": 0.071024, "Ti": 0.054329, "V": 0.003113, "Cr": 0.001698,
         "Mn": 0.001981, "Fe": 0.47425},
        aliases=("magnetite concrete",),
        note="Magnetite (FeO-Fe2O3) aggregate; from ANSI/ANS-6.4-1985.",
    ),
    # Steels and metals
    LibraryEntry(
        key="steel-carbon", title="Steel, Carbon", density=7.82,
        composition={"C": 0.005, "Fe": 0.995},
        source='PNNL-15870 Rev. 1 (2011), "Steel, Carbon"',
        aliases=("carbon steel", "steel", "mild steel"),
        note="Generic carbon steel with 0.5 wt% C.",
    ),
    _compendium(
        "steel-carbon-1008", "Steel, Low Carbon (1008)", 7.872,
        {"C": 0.001, "Mn": 0.005, "P": 0.0004, "S": 0.0005, "Fe": 0.9931},
        aliases=("low carbon steel", "aisi 1008"),
        note="ASTM A29 grade 1008.",
    ),
    _compendium(
        "steel-carbon-1045", "Steel, Medium Carbon (1045)", 7.872,
        {"C": 0.005, "Mn": 0.009, "P": 0.0004, "S": 0.0005, "Fe": 0.9851},
        aliases=("medium carbon steel", "aisi 1045"),
        note="ASTM A29 grade 1045.",
    ),
    _compendium(
        "steel-carbon-1095", "Steel, High Carbon (1095)", 7.872,
        {"C": 0.0103, "Mn": 0.005, "P": 0.0004, "S": 0.0005, "Fe": 0.9838},
        aliases=("high carbon steel", "aisi 1095"),
        note="ASTM A29 grade 1095.",
    ),
    _compendium(
        "steel-stainless-304", "Steel, Stainless 304", 8.03,
        {"C": 0.0008, "Mn": 0.02, "P": 0.00045, "S": 0.0003, "Si": 0.01, "Cr": 0.19,
         "Ni": 0.095, "Fe": 0.68345},
        aliases=("stainless steel 304", "ss304", "stainless steel", "stainless", "aisi 304"),
        note="ASTM A276 type 304 (UNS S30400); Cr and Ni at the middle of their ranges.",
    ),
    _compendium(
        "steel-stainless-316", "Steel, Stainless 316", 8.0,
        {"C": 0.0008, "Mn": 0.02, "P": 0.00045, "S": 0.0003, "Si": 0.01, "Cr": 0.17,
         "Ni": 0.12, "Mo": 0.025, "Fe": 0.65345},
        aliases=("stainless steel 316", "ss316", "aisi 316"),
        note="ASTM A276 type 316 (UNS S31600); Cr and Ni at the middle of their ranges.",
    ),
    _compendium(
        "steel-stainless-borated", "Steel, Boron Stainless", 7.87,
        {"Cr": 0.1946, "Ni": 0.1332, "B": 0.0117, "C": 0.0005, "N": 0.0001, "P": 0.00002,
         "S": 0.00003, "Co": 0.0003, "Si": 0.0069, "Mn": 0.0191, "Fe": 0.63355},
        aliases=("borated stainless steel", "boron stainless steel", "304b4"),
        note="Alloy 304B4 grade A (1.17 wt% B).",
    ),
    _compendium("iron", "Iron", 7.874, {"Fe": 1.0}, aliases=("fe",)),
    _compendium("lead", "Lead", 11.35, {"Pb": 1.0}, aliases=("pb",)),
    _compendium("tungsten", "Tungsten", 19.3, {"W": 1.0}, aliases=("w", "wolfram")),
    _compendium("aluminium", "Aluminum", 2.6989, {"Al": 1.0}, aliases=("aluminum", "al")),
    # Glasses, earth, air
    _compendium(
        "glass-lead", "Glass, Lead", 6.22,
        {"O": 0.156453, "Si": 0.080866, "Ti": 0.008092, "As": 0.002651, "Pb": 0.751938},
        aliases=("lead glass",),
    ),
    _compendium(
        "soil", "Earth, U.S. Average", 1.52,
        {"O": 0.513715, "Na": 0.00614, "Mg": 0.013304, "Al": 0.068564, "Si": 0.27118,
         "K": 0.014327, "Ca": 0.051166, "Ti": 0.004604, "Mn": 0.000715, "Fe": 0.056285},
        aliases=("earth", "dirt", "us average earth"),
        note="Average of 28 dried U.S. soils.",
    ),
    _compendium(
        "air", "Air (dry, near sea level)", 0.001205,
        {"C": 0.000124, "N": 0.755268, "O": 0.231781, "Ar": 0.012827},
        aliases=("dry air",),
    ),
    # Water and hydrogenous materials
    LibraryEntry(
        key="water", title="Water", density=1.0, composition={"H2O": 1.0},
        source='H2O at the NIST reference density of 1.0 g/cm³ (quoted by PNNL-15870 Rev. 2, "Water, Liquid")',
        aliases=("h2o", "light water"),
    ),
    _compendium(
        "water-liquid", "Water, Liquid", 0.997, {"H2O": 1.0},
        aliases=("water 25c", "liquid water"),
        note="Density near 25 °C.",
    ),
    LibraryEntry(
        key="water-20c", title="Water at 20 °C", density=0.998207, composition={"H2O": 1.0},
        source="H2O; density of air-free water at 20 °C (CRC Handbook of Chemistry and Physics)",
        aliases=("light water 20c", "water at 20 c"),
    ),
    _compendium(
        "heavy-water", "Water, Heavy", 1.1044, {"H2": 2.0, "O": 1.0}, fraction="atom",
        aliases=("d2o", "deuterium oxide"),
        note="Pure D2O at 25 °C (H2 is the deuterium nuclide).",
    ),
    _compendium(
        "polyethylene", "Polyethylene, Non-borated", 0.93, _POLYETHYLENE,
        aliases=("pe", "poly", "c2h4", "hdpe"),
        note="Density varies with grade: LDPE 0.917-0.930, HDPE 0.944-0.965 g/cm³.",
    ),
    _compendium(
        "polyethylene-borated", "Polyethylene, Borated", 1.0,
        {"H": 0.125355, "B": 0.1, "C": 0.774645},
        aliases=("borated polyethylene 10", "bpe10", "polyethylene borated 10"),
        note="10 wt% natural boron as B4C in polyethylene.",
    ),
    LibraryEntry(
        key="polyethylene-borated-5", title="Polyethylene, Borated (5 wt% B)", density=1.0,
        composition=_borated_polyethylene(0.05),
        source=f'derived from {_COMPENDIUM}, "Polyethylene, Non-borated" and "Boron Carbide"',
        aliases=("borated polyethylene", "bpe", "bpe5", "borated polyethylene 5"),
        note="5 wt% natural boron as B4C in polyethylene, the most common commercial loading "
        "(densities 0.92-1.07 g/cm³ are made).",
    ),
    _compendium(
        "paraffin", "Wax, Paraffin", 0.812, {"H": 0.148618, "C": 0.851382},
        aliases=("paraffin wax", "wax"),
        note="Pentacosane (C25H52) at 20 °C; commercial paraffin blocks are often near 0.9 g/cm³.",
    ),
    _compendium("boron-carbide", "Boron Carbide", 2.52, _BORON_CARBIDE, aliases=("b4c",)),
    _compendium(
        "lithium-fluoride", "Lithium Fluoride", 2.635, {"Li": 0.268333, "F": 0.731667},
        aliases=("lif",),
    ),
    LibraryEntry(
        key="lithium-fluoride-li6-95", title="Lithium Fluoride, 95 % Li-6", density=_enriched_lif_density(0.95),
        composition={"Li6": 0.95, "Li7": 0.05, "F": 1.0}, fraction="atom",
        source=f'derived from {_COMPENDIUM}, "Lithium Fluoride"',
        aliases=("enriched lif", "6lif", "lif li6", "li6f"),
        note="Lithium enriched to 95 atom% Li-6; density scaled from natural LiF by molar mass.",
    ),
    _compendium(
        "lithium-hydride", "Lithium Hydride", 0.82, {"H": 0.126384, "Li": 0.873616},
        aliases=("lih",),
    ),
)


def _normalise(name: str) -> str:
    return re.sub(r"[^0-9a-z]", "", name.casefold())


def _build_index() -> dict[str, LibraryEntry]:
    index: dict[str, LibraryEntry] = {}
    for e in _ENTRIES:
        for spelling in (e.key, *e.aliases):
            norm = _normalise(spelling)
            if index.setdefault(norm, e) is not e:
                raise RuntimeError(f"library name {spelling!r} is ambiguous")
    return index


_INDEX = _build_index()
_BY_KEY = {e.key: e for e in _ENTRIES}


def _close_names(name: str) -> list[str]:
    norm = _normalise(name)
    found = [e.key for e in _ENTRIES if norm and norm in _normalise(e.key)]
    for spelling in difflib.get_close_matches(norm, list(_INDEX), n=5, cutoff=0.6):
        if _INDEX[spelling].key not in found:
            found.append(_INDEX[spelling].key)
    return found[:8]


def entry(name: str) -> LibraryEntry:
    """The library entry for a key or alias (case, spaces and hyphens ignored).

    Raises KeyError naming close matches when the name is unknown.
    """
    found = _INDEX.get(_normalise(name))
    if found is None:
        close = _close_names(name)
        hint = f"close names: {', '.join(close)}" if close else f"known names: {', '.join(names())}"
        raise KeyError(f"no library material named {name!r}; {hint}")
    return found


def get(name: str) -> vornel_core.Material:
    """A new ``vornel_core.Material`` for a library key or alias, e.g. ``get("concrete-ordinary")``."""
    return entry(name).material()


def names() -> list[str]:
    """The library keys, sorted."""
    return sorted(_BY_KEY)


def entries() -> Iterator[LibraryEntry]:
    """Every library entry, in key order."""
    return (_BY_KEY[key] for key in names())


def library() -> dict[str, vornel_core.Material]:
    """Every library material as a new ``vornel_core.Material``, keyed by library key."""
    return {e.key: e.material() for e in entries()}


def search(text: str) -> list[str]:
    """Keys whose key, compendium title or an alias contains ``text`` (case, spaces and hyphens ignored)."""
    needle = _normalise(text)
    return [
        e.key
        for e in entries()
        if any(needle in _normalise(s) for s in (e.key, e.title, *e.aliases))
    ]
