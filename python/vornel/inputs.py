"""Shield descriptions read from TOML input files.

An input file describes layers (innermost first), a source and what to calculate::

    [source]
    particle = "photon"          # "photon" or "neutron" ...
    energy_ev = 1.25e6           # ... with one energy, or
    # spectrum = [[1.1732e6, 0.9985], [1.3325e6, 0.9998]]
    # radionuclide = "Co60"      # ... or a radionuclide (photon lines from ENDF/B-VIII.1 decay data)
    activity_bq = 3.7e10         # with a radionuclide; or strength = particles per second

    [calculation]
    geometry = "AP"              # AP, PA, LLAT, RLAT, ROT, ISO
    buildup = { kind = "linear", a = 0.5 }   # optional: none, linear, polynomial, taylor, constant
    secondary_gamma = true       # neutron sources: add the capture-gamma dose

    [[layers]]
    thickness_cm = 30
    material = "ordinary concrete"      # a name from vornel.materials ...

    [[layers]]
    thickness_cm = 5
    composition = { Fe = 0.99, C = 0.01 }   # ... or a composition with its density
    density = 7.82
    fraction = "mass"                        # optional, "mass" (default) or "atom"

    [[layers]]
    thickness_cm = 10                        # no material: void
"""

from __future__ import annotations

import math
import tomllib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import vornel_core as core

GEOMETRIES = ("AP", "PA", "LLAT", "RLAT", "ROT", "ISO")


class InputError(Exception):
    """A problem with an input file, reported as one line naming the file and the key."""

    def __init__(self, path: str | Path, where: str, what: str):
        super().__init__(f"{path}: {where}: {what}" if where else f"{path}: {what}")


@dataclass
class Problem:
    """A parsed input file: the shield, the source, its strength and what to compute."""

    path: str
    layers: list[core.Layer]
    layer_names: list[str]
    source: core.Source
    strength_per_s: float | None
    strength_note: str
    geometry: str
    buildup: core.BuildupModel | None
    secondary_gamma: bool
    raw_layers: list[dict[str, Any]] = field(default_factory=list)


def _number(path, where, value, *, positive=False, allow_zero=False) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise InputError(path, where, f"must be a number, got {type(value).__name__} {value!r}")
    value = float(value)
    if not math.isfinite(value):
        raise InputError(path, where, "must be finite")
    if positive and not (value > 0 or (allow_zero and value == 0)):
        raise InputError(path, where, f"must be > 0, got {value:g}")
    return value


def _table(path, where, value) -> dict:
    if not isinstance(value, dict):
        raise InputError(path, where, f"must be a table, got {type(value).__name__}")
    return value


def _check_keys(path, where, table: dict, allowed: set[str]) -> None:
    unknown = sorted(set(table) - allowed)
    if unknown:
        raise InputError(path, where, f"unknown key(s) {', '.join(unknown)} (allowed: {', '.join(sorted(allowed))})")


def _material(path, where, spec: dict) -> core.Material | None:
    from vornel import materials

    if "material" in spec:
        if "composition" in spec:
            raise InputError(path, where, "give either 'material' or 'composition', not both")
        name = spec["material"]
        if not isinstance(name, str):
            raise InputError(path, f"{where}.material", "must be a material name (string)")
        try:
            return materials.get(name)
        except KeyError as exc:
            raise InputError(path, f"{where}.material", exc.args[0] if exc.args else f"unknown material {name!r}")
    if "composition" in spec:
        composition = _table(path, f"{where}.composition", spec["composition"])
        if "density" not in spec:
            raise InputError(path, where, "a 'composition' needs a 'density' (g/cm3)")
        density = _number(path, f"{where}.density", spec["density"], positive=True)
        fraction = spec.get("fraction", "mass")
        if fraction not in ("mass", "atom"):
            raise InputError(path, f"{where}.fraction", f"must be \"mass\" or \"atom\", got {fraction!r}")
        fractions = {}
        for key, value in composition.items():
            fractions[key] = _number(path, f"{where}.composition.{key}", value, positive=True)
        try:
            material = core.Material(fractions, density, fraction)
            material.nuclide_mass_fractions()
        except ValueError as exc:
            raise InputError(path, f"{where}.composition", str(exc))
        return material
    if "density" in spec:
        raise InputError(path, where, "'density' given without 'composition' or 'material'")
    return None


def _layers(path, doc) -> tuple[list[core.Layer], list[str], list[dict]]:
    raw = doc.get("layers")
    if not isinstance(raw, list) or not raw:
        raise InputError(path, "layers", "at least one [[layers]] entry is required")
    layers, names = [], []
    for i, spec in enumerate(raw):
        where = f"layers[{i + 1}]"
        spec = _table(path, where, spec)
        _check_keys(path, where, spec, {"thickness_cm", "material", "composition", "density", "fraction", "name"})
        if "thickness_cm" not in spec:
            raise InputError(path, where, "missing 'thickness_cm'")
        thickness = _number(path, f"{where}.thickness_cm", spec["thickness_cm"], positive=True)
        material = _material(path, where, spec)
        layers.append(core.Layer(thickness, material))
        names.append(str(spec.get("name") or spec.get("material") or ("void" if material is None else "custom")))
    return layers, names, raw


def _source(path, doc) -> tuple[core.Source, float | None, str]:
    if "source" not in doc:
        raise InputError(path, "source", "a [source] table is required")
    spec = _table(path, "source", doc["source"])
    _check_keys(path, "source", spec, {"particle", "energy_ev", "spectrum", "radionuclide", "activity_bq", "strength"})
    strength = None
    note = "per source particle"
    if "strength" in spec:
        strength = _number(path, "source.strength", spec["strength"], positive=True)
        note = f"{strength:g} particles/s"
    if "radionuclide" in spec:
        from vornel import sources

        name = spec["radionuclide"]
        if not isinstance(name, str):
            raise InputError(path, "source.radionuclide", "must be a nuclide name such as \"Co60\"")
        if spec.get("particle", "photon") != "photon":
            raise InputError(path, "source.particle", "a radionuclide source emits photons")
        try:
            source, per_decay = sources.radionuclide(name)
        except (KeyError, ValueError) as exc:
            raise InputError(path, "source.radionuclide", exc.args[0] if exc.args else str(exc))
        if "activity_bq" in spec:
            activity = _number(path, "source.activity_bq", spec["activity_bq"], positive=True)
            strength = activity * per_decay
            note = f"{activity:g} Bq of {name} ({per_decay:.4g} photons per decay)"
        return source, strength, note
    if "activity_bq" in spec:
        raise InputError(path, "source.activity_bq", "only meaningful with 'radionuclide'")
    particle = spec.get("particle")
    if particle not in ("photon", "neutron"):
        raise InputError(path, "source.particle", f"must be \"photon\" or \"neutron\", got {particle!r}")
    if ("energy_ev" in spec) == ("spectrum" in spec):
        raise InputError(path, "source", "give exactly one of 'energy_ev', 'spectrum' or 'radionuclide'")
    if "energy_ev" in spec:
        energy = _number(path, "source.energy_ev", spec["energy_ev"], positive=True)
        return core.Source(particle, energy), strength, note
    lines = spec["spectrum"]
    if not isinstance(lines, list) or not lines:
        raise InputError(path, "source.spectrum", "must be a non-empty list of [energy_eV, weight] pairs")
    pairs = []
    for j, line in enumerate(lines):
        if not isinstance(line, list) or len(line) != 2:
            raise InputError(path, f"source.spectrum[{j + 1}]", "must be a pair [energy_eV, weight]")
        pairs.append((_number(path, f"source.spectrum[{j + 1}][1]", line[0], positive=True),
                      _number(path, f"source.spectrum[{j + 1}][2]", line[1], positive=True, allow_zero=True)))
    return core.Source(particle, pairs), strength, note


def _buildup(path, spec) -> core.BuildupModel | None:
    if spec is None:
        return None
    spec = _table(path, "calculation.buildup", spec)
    kind = spec.get("kind")
    where = "calculation.buildup"
    params = {"none": [], "linear": ["a"], "taylor": ["a", "alpha1", "alpha2"], "constant": ["value"],
              "polynomial": ["coeffs"]}
    if kind not in params:
        raise InputError(path, f"{where}.kind", f"must be one of {', '.join(params)}, got {kind!r}")
    _check_keys(path, where, spec, {"kind", *params[kind]})
    missing = [p for p in params[kind] if p not in spec]
    if missing:
        raise InputError(path, where, f"{kind} build-up needs {', '.join(missing)}")
    if kind == "polynomial":
        coeffs = spec["coeffs"]
        if not isinstance(coeffs, list):
            raise InputError(path, f"{where}.coeffs", "must be a list of numbers")
        return core.BuildupModel.polynomial([_number(path, f"{where}.coeffs", c) for c in coeffs])
    args = [_number(path, f"{where}.{p}", spec[p]) for p in params[kind]]
    return getattr(core.BuildupModel, kind)(*args)


def load_problem(path: str | Path) -> Problem:
    """Reads and checks an input file; every problem is an InputError naming the file and key."""
    path = str(path)
    try:
        with open(path, "rb") as handle:
            doc = tomllib.load(handle)
    except FileNotFoundError:
        raise InputError(path, "", "no such file")
    except OSError as exc:
        raise InputError(path, "", exc.strerror or str(exc))
    except tomllib.TOMLDecodeError as exc:
        raise InputError(path, "", f"not valid TOML: {exc}")
    _check_keys(path, "", doc, {"source", "calculation", "layers", "title"})
    layers, names, raw = _layers(path, doc)
    source, strength, note = _source(path, doc)
    calc = _table(path, "calculation", doc.get("calculation", {}))
    _check_keys(path, "calculation", calc, {"geometry", "buildup", "secondary_gamma"})
    geometry = calc.get("geometry", "AP")
    if geometry not in GEOMETRIES:
        raise InputError(path, "calculation.geometry", f"must be one of {', '.join(GEOMETRIES)}, got {geometry!r}")
    secondary = calc.get("secondary_gamma", False)
    if not isinstance(secondary, bool):
        raise InputError(path, "calculation.secondary_gamma", "must be true or false")
    if secondary and (source.particle != "neutron" or not isinstance(source.energy, float)):
        raise InputError(path, "calculation.secondary_gamma", "needs a monoenergetic neutron source")
    return Problem(path, layers, names, source, strength, note, geometry, _buildup(path, calc.get("buildup")),
                   secondary, raw)
