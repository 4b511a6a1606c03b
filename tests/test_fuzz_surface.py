"""Hostile input for every entry point of vornel_core.

Whatever the arguments -- wrong types, objects whose dunders raise or lie, huge ints, NaN, infinities,
negative zero, random shields and materials -- a call returns the documented type or raises one of the
documented exception types (or the exception a caller's own object raised, passed through). It never
crashes the interpreter, never raises SystemError and never ends in the module's internal-fault exception
(a BaseException that is not an Exception).

Example counts scale with the profile named by VORNEL_FUZZ_PROFILE: "short" (sanitizer builds),
"default" (the normal test run, about 1e5 examples in all) or "long" (on demand, ten times the default).
"""

from __future__ import annotations

import atexit
import functools
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vornel_core as vc

pytestmark = [pytest.mark.filterwarnings("ignore::DeprecationWarning"),
              pytest.mark.filterwarnings("ignore::UserWarning")]

# ---- profiles -----------------------------------------------------------------------------------

_UNITS = {"short": 10, "default": 100, "long": 1000}
for _name, _unit in _UNITS.items():
    settings.register_profile(
        f"vornel-fuzz-{_name}", max_examples=_unit, deadline=None, print_blob=True,
        suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much,
                               HealthCheck.large_base_example])
PROFILE = os.environ.get("VORNEL_FUZZ_PROFILE", "default")
if PROFILE not in _UNITS:
    raise RuntimeError(f"VORNEL_FUZZ_PROFILE must be one of {sorted(_UNITS)}, got {PROFILE!r}")
_PROFILE_SETTINGS = settings.get_profile(f"vornel-fuzz-{PROFILE}")


def fuzz(weight: float):
    """Settings for a test worth `weight` profile units of examples (cheap calls get more)."""
    return settings(_PROFILE_SETTINGS, max_examples=max(1, round(weight * _PROFILE_SETTINGS.max_examples)))


# ---- hostile objects ----------------------------------------------------------------------------

class HostileError(Exception):
    """Raised by a test object's own dunder; the module must let it through unchanged."""


class _FloatSub(float):
    pass


class _IntSub(int):
    pass


class _EvilBool:
    def __bool__(self):
        raise HostileError("__bool__")


def _raise(*_):
    raise HostileError("dunder")


def _raise_type(*_):
    raise TypeError("dunder refuses")


class HostileIndexError(HostileError, IndexError):
    """The end of a hostile sequence: its own __getitem__ ran out."""


def _raise_index(*_):
    raise HostileIndexError("end")


# Strings that some entry point looks up in a caller's dict; a key hashing like one of them is compared
# with it by the caller's own __eq__.
LOOKED_UP = ("mc", "buildup", "pk", "optical_thickness", "flux-neutron", "dose-AP-neutron", "t")

BEHAVIOURS = {
    "__float__": {"raise": _raise, "typeerror": _raise_type, "str": lambda s: "1.5", "none": lambda s: None,
                  "nan": lambda s: math.nan, "-inf": lambda s: -math.inf, "-0.0": lambda s: -0.0,
                  "subclass": lambda s: _FloatSub(2.5)},
    "__index__": {"raise": _raise, "float": lambda s: 1.5, "huge": lambda s: 10 ** 400,
                  "negative": lambda s: -(2 ** 70), "two": lambda s: 2, "subclass": lambda s: _IntSub(3)},
    "__repr__": {"raise": _raise, "int": lambda s: 7, "surrogate": lambda s: "\udcff",
                 "long": lambda s: "r" * 100_000},
    "__str__": {"raise": _raise, "int": lambda s: 7, "surrogate": lambda s: "\udcff"},
    "__eq__": {"raise": _raise, "true": lambda s, o: True, "evil-bool": lambda s, o: _EvilBool(),
               "notimplemented": lambda s, o: NotImplemented},
    "__hash__": {"raise": _raise, "str": lambda s: "h",
                 **{f"like {k}": (lambda k: lambda s: hash(k))(k) for k in LOOKED_UP}},
    "__len__": {"raise": _raise, "negative": lambda s: -1, "maxsize": lambda s: sys.maxsize,
                "overflow": lambda s: 2 ** 100, "str": lambda s: "2", "two": lambda s: 2},
    "__getitem__": {"raise": _raise, "indexerror": lambda s, i: _raise_index(), "layer": lambda s, i: vc.Layer(1.0),
                    "line": lambda s, i: (1e6, 1.0), "self": lambda s, i: s, "float": lambda s, i: 1.0},
    "__iter__": {"raise": _raise, "int": lambda s: 3, "empty": lambda s: iter(())},
    "__bool__": {"raise": _raise},
}

_hostile_types: dict[tuple, type] = {}


def make_hostile(spec: dict[str, str]) -> object:
    if spec.get("__len__") == "maxsize" and spec.get("__getitem__") not in (None, "raise", "indexerror"):
        spec = {**spec, "__getitem__": "indexerror"}  # an endless sequence would hang CPython's own list() too
    key = tuple(sorted(spec.items()))
    cls = _hostile_types.get(key)
    if cls is None:
        namespace = {name: BEHAVIOURS[name][tag] for name, tag in key}
        namespace["__slots__"] = ()
        # Hypothesis prints falsifying examples through this, not through the (hostile) __repr__.
        namespace["_repr_pretty_"] = lambda self, p, cycle, _key=key: p.text(f"Hostile{dict(_key)}")
        cls = _hostile_types[key] = type("Hostile", (), namespace)
    return cls()


class HostileDict(dict):
    """A dict whose Python-level protocol refuses everything; only the C view of its items works."""

    __getitem__ = __iter__ = __len__ = __contains__ = keys = items = values = get = _raise

    def _repr_pretty_(self, p, cycle):
        p.text(f"HostileDict({dict.__repr__(self)})")


class HostileList(list):
    __getitem__ = __len__ = __iter__ = _raise

    def _repr_pretty_(self, p, cycle):
        p.text(f"HostileList({list.__repr__(self)})")


class LyingList(list):
    """Claims far more items than it has."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, i):
        if i >= list.__len__(self):
            raise HostileIndexError(i)
        return list.__getitem__(self, i)

    def _repr_pretty_(self, p, cycle):
        p.text(f"LyingList({list.__repr__(self)})")


def dict_from_pairs(pairs, cls=dict):
    """A dict of the pairs whose keys hash; keys that refuse to hash or compare are left out."""
    d = cls()
    for k, v in pairs:
        try:
            dict.__setitem__(d, k, v)
        except (HostileError, TypeError):
            pass
    return d


# ---- sample objects of the module ---------------------------------------------------------------

@functools.cache
def samples() -> dict[str, object]:
    """One working instance of each class."""
    iron = vc.Material({"Fe": 1.0}, 7.874)
    water = vc.Material({"H2O": 1.0}, 1.0)
    shield = [vc.Layer(10.0, water), vc.Layer(5.0, iron)]
    neutron, photon = vc.Source("neutron", 2e6), vc.Source("photon", 1e6)
    records = []
    for b in (1.2, 1.6, 2.3):
        r = vc.BuildupResult()
        r.buildup = {"dose-AP-neutron": b, "flux-neutron": b * 1.1}
        records.append(r)
    plan = vc.build_weight_windows_maybe([vc.Layer(60.0, water)], neutron, vc.Quantity.flux(), "neutron")
    assert plan is not None
    return dict(
        material=iron, layer=shield[0], void=vc.Layer(1.0), neutron=neutron, photon=photon,
        model=vc.BuildupModel.linear(0.5), flux_quantity=vc.Quantity.flux(), dose_quantity=vc.Quantity.dose("AP"),
        buildup_result=vc.BuildupResult(), interpolation=vc.InterpolationResult(1.5, 0.1),
        calc_result=vc.calculate_dose(shield, photon, "AP"),
        secondary=vc.calculate_secondary_photon_dose(shield, neutron, "AP"),
        diagnostics=vc.grid_diagnostics([0.0, 1.0, 2.5], shield), plan=plan,
        fit=vc.BuildupFit([{"t": 1.0}, {"t": 2.0}, {"t": 4.0}], records))


def sample(name):
    return samples()[name]


CLASS_NAMES = ["Material", "Layer", "CalcResult", "BuildupModel", "SecondaryGammaResult", "Source", "BuildupResult",
               "InterpolationResult", "BuildupFit", "Quantity", "WeightWindowPlan", "GridDiagnostics"]

# Readable attributes of each class and the types their getters return.
NONE = type(None)
PROPERTIES = {
    vc.Material: {"composition": dict, "density": float, "fraction": str},
    vc.Layer: {"thickness": float, "has_material": bool, "material": (vc.Material, NONE)},
    vc.CalcResult: {"dose": (float, NONE), "flux": float, "optical_thickness": float, "transmission_fraction": float,
                    "buildup_factor": float, "total_distance_cm": float, "source_strength": float},
    vc.SecondaryGammaResult: {"neutron_dose": float, "secondary_photon_dose": float, "total_dose": float,
                              "total_distance_cm": float, "source_strength": float},
    vc.Source: {"particle": str, "energy": (float, list)},
    vc.BuildupResult: {"mc": dict, "mc_std_dev": dict, "pk": dict, "buildup": dict, "optical_thickness": float,
                       "source_strength": float},
    vc.InterpolationResult: {"value": float, "sigma": float, "is_extrapolated": bool, "extrapolated_axes": dict},
    vc.BuildupFit: {"axis_names": list, "available_quantities": list, "axis_ranges": dict},
    vc.Quantity: {},
    vc.WeightWindowPlan: {"r_grid": list, "energy_bounds": list, "lower_bounds": list, "tau_total": float},
    vc.GridDiagnostics: {"n_bins": int, "min_bin_width_cm": float, "max_bin_width_cm": float, "bins_in_voids": int,
                         "total_thickness_cm": float},
}
WRITABLE = {vc.BuildupResult: {"mc", "mc_std_dev", "pk", "buildup", "optical_thickness"},
            vc.InterpolationResult: {"value", "sigma", "is_extrapolated", "extrapolated_axes"}}


# ---- the invariant ------------------------------------------------------------------------------

NUMERIC = (TypeError, ValueError, OverflowError)  # OverflowError: float() of an int beyond the double range


def _is_fault(exc: BaseException) -> bool:
    return isinstance(exc, SystemError) or not isinstance(exc, Exception)


def _chain(exc: BaseException):
    seen = set()
    while exc is not None and id(exc) not in seen:
        seen.add(id(exc))
        yield exc
        exc = exc.__cause__ or exc.__context__


RAISED = object()  # what outcome() gives back when the call raised an allowed exception


def outcome(call, returns, raises=NUMERIC):
    """Runs `call`; returns its result if it is a `returns`, RAISED if it raised an allowed exception.

    Allowed: the `raises` types and HostileError (a caller's own object failing). Anything else fails the
    test, and so does a fault anywhere in the exception's cause or context chain.
    """
    try:
        result = call()
    except BaseException as exc:  # noqa: BLE001 -- deciding which exceptions are allowed is the point
        for link in _chain(exc):
            if _is_fault(link):
                raise AssertionError(f"internal fault {type(link).__name__}: {link!r}") from exc
        if isinstance(exc, (HostileError, *raises)):
            return RAISED
        raise AssertionError(f"undocumented exception {type(exc).__name__}: {exc!r}") from exc
    assert isinstance(result, returns), f"returned {type(result).__name__}, expected {returns}"
    exercise(result)
    return result


def exercise(obj):
    """Reads back a returned value: repr and every getter answer with the documented types."""
    if isinstance(obj, list):
        for item in obj:
            exercise(item)
        return
    props = PROPERTIES.get(type(obj))
    if props is None:
        return
    assert isinstance(repr(obj), str)
    for name, kind in props.items():
        value = getattr(obj, name)
        assert isinstance(value, kind), f"{type(obj).__name__}.{name} is {type(value).__name__}"
    if isinstance(obj, vc.Material):
        outcome(obj.nuclide_mass_fractions, dict, (ValueError,))
    if isinstance(obj, (vc.CalcResult, vc.SecondaryGammaResult)):
        assert type(obj.scale(2.0)) is type(obj)


# ---- strategies ---------------------------------------------------------------------------------

HUGE_INTS = [2 ** 63, -(2 ** 63) - 1, 2 ** 64, 10 ** 400, -(10 ** 400), sys.maxsize, -sys.maxsize - 1]
ODD_FLOATS = [math.nan, -math.nan, math.inf, -math.inf, -0.0, 0.0, 5e-324, -5e-324, sys.float_info.max,
              -sys.float_info.max, 1e-300, 1e300, 2.0 ** 64]

# Hostile types: every behaviour on its own, then random combinations, fixed once (one draw per object
# instead of one per dunder; Hypothesis spends most of its time per draw).
@functools.cache
def hostile_specs() -> list[dict[str, str]]:
    specs = [{name: tag} for name, tags in BEHAVIOURS.items() for tag in sorted(tags)]
    rng = random.Random(7)
    names = sorted(BEHAVIOURS)
    while len(specs) < 400:
        chosen = rng.sample(names, rng.randint(2, 5))
        specs.append({name: rng.choice(sorted(BEHAVIOURS[name])) for name in chosen})
    return specs


def _hostile(i):
    return make_hostile(hostile_specs()[i])


hostile = st.integers(0, 399).map(_hostile)

WORDS = ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO", "ap", "neutron", "photon", "Neutron", "mass", "atom", "volume", "",
         "\x00", "Fe\x00", "\udcff", "\ud800", "dose-AP-neutron", "flux-neutron", "H2O", "Fe", "t", "é", "\U0001f600"]


class _StrSub(str):
    pass


# Ready-made odd values; factories, so that no mutable object is shared between examples.
ODD_VALUE_FACTORIES = [
    *(lambda v=v: v for v in HUGE_INTS + ODD_FLOATS + WORDS),
    lambda: None, lambda: True, lambda: False, lambda: 0, lambda: -1, lambda: 3,
    lambda: Fraction(1, 3), lambda: Decimal("1.5"), lambda: Decimal("NaN"), lambda: Decimal("sNaN"),
    lambda: Decimal("-Infinity"), lambda: 1 + 2j, lambda: _FloatSub(1.5), lambda: _IntSub(2), lambda: _StrSub("AP"),
    lambda: np.float64(2.0), lambda: np.float64("nan"), lambda: np.int64(-3), lambda: np.uint8(7),
    lambda: np.float32(1.5), lambda: np.bool_(True), lambda: np.array(2.0), lambda: np.array([1.0]),
    lambda: np.array([1.0, 2.0]), lambda: np.array([(1e6, 1.0)]),
    lambda: b"", lambda: b"\xff\xfe", lambda: bytearray(b"AP"), lambda: memoryview(b"ab"), lambda: Ellipsis,
    lambda: NotImplemented, lambda: object(), lambda: range(3), lambda: [], lambda: (), lambda: {}, lambda: set(),
    lambda: iter([1.0]), lambda: (1e6, 1.0), lambda: [(1e6, 1.0)], lambda: [[1e6, 1.0]], lambda: ((1e6, 1.0, 2.0),),
    lambda: {"t": 1.0}, lambda: float, lambda: vc, lambda: print,
]


def _odd_value(i):
    return ODD_VALUE_FACTORIES[i]()


odd_values = st.integers(0, len(ODD_VALUE_FACTORIES) - 1).map(_odd_value)
numbers = st.one_of(st.floats(), st.integers(), odd_values)
words = st.one_of(st.text(max_size=8), st.sampled_from(WORDS))

MODULE_OBJECTS = ["material", "layer", "void", "neutron", "photon", "model", "flux_quantity", "dose_quantity",
                  "interpolation", "calc_result", "secondary", "diagnostics", "plan", "fit"]
module_objects = st.one_of(
    st.sampled_from(MODULE_OBJECTS).map(sample),
    st.builds(vc.BuildupResult),
    st.sampled_from([getattr(vc, n) for n in CLASS_NAMES]),  # the classes themselves
)
scalars = st.one_of(st.floats(), st.integers(), st.text(max_size=8), odd_values, odd_values, hostile, hostile,
                    module_objects)
hashables = st.one_of(words, st.integers(), st.floats(), hostile)


def _containers(inner):
    pairs = st.lists(st.tuples(hashables, inner), max_size=3)
    items = st.lists(inner, max_size=3)
    return st.one_of(
        items, items.map(tuple), st.tuples(inner, inner), pairs.map(dict_from_pairs),
        pairs.map(lambda p: dict_from_pairs(p, HostileDict)), items.map(HostileList), items.map(LyingList),
    )


_nested = _containers(scalars)
# Nesting mostly one level deep, sometimes two: st.recursive costs several times more per draw.
junk = st.one_of(scalars, scalars, scalars, _nested, _nested, _containers(st.one_of(scalars, _nested)))

# --- shields and sources, valid often enough to reach the physics -------------------------------------

COMPOSITION_KEYS = ["H", "B", "C", "N", "O", "Na", "Al", "Si", "Ca", "Fe", "Cr", "Ni", "Cd", "Gd", "W", "Pb", "U",
                    "Li", "H1", "H2", "B10", "Li6", "O16", "Fe56", "U235", "Pb208", "Xx", "Fe99", "H2O", "B4C", "CH2",
                    "SiO2", "Fe2O3", "CaCO3", "Ca(OH)2", "C2H4", "H0", "((H2O", "2H", "Fe-56", "fe", ""]
positive = st.one_of(st.floats(min_value=1e-3, max_value=50.0), st.sampled_from([1.0, 5e-324, 1e-300, 1e300,
                                                                                    math.inf]))
fraction_value = st.one_of(positive, st.sampled_from([0.0, -1.0, math.nan, -0.0]), st.integers(1, 3))
compositions = st.dictionaries(st.one_of(st.sampled_from(COMPOSITION_KEYS), words), fraction_value, max_size=4)
fraction_kinds = st.one_of(st.sampled_from(["mass", "atom"]), words)


def _material_or_none(composition, density, fraction):
    try:
        return vc.Material(composition, density, fraction)
    except ValueError:
        return None


# Fully random materials cost Hypothesis a dozen draws each; the shields draw from a fixed pool instead
# (random compositions made once, plus real shielding materials) and only the material tests use the
# fully random strategy.
random_materials = st.builds(_material_or_none,
                             st.dictionaries(st.one_of(st.sampled_from(COMPOSITION_KEYS), words),
                                             st.one_of(st.floats(1e-3, 1.0), fraction_value), min_size=1, max_size=4),
                             st.one_of(st.floats(min_value=0.01, max_value=20.0),
                                       st.sampled_from([1e-300, 1e300, math.inf])),
                             fraction_kinds).filter(lambda m: m is not None)


@functools.cache
def material_pool() -> list:
    rng = random.Random(20261213)
    pool = [vc.Material({"H2O": 1.0}, 1.0), vc.Material({"Fe": 1.0}, 7.874), vc.Material({"Pb": 1.0}, 11.35),
            vc.Material({"C2H4": 1.0}, 0.94), vc.Material({"B4C": 0.05, "C2H4": 0.95}, 0.95),
            vc.Material({"O": 0.53, "Si": 0.34, "Ca": 0.044, "Al": 0.034, "H": 0.01, "Fe": 0.014}, 2.3),
            vc.Material({"H": 2, "O": 1}, 1.0, "atom"), vc.Material({"Gd": 1.0}, 7.9)]
    weird = [0.0, -1.0, math.nan, math.inf, 5e-324, 1e300]
    while len(pool) < 64:
        keys = rng.sample(COMPOSITION_KEYS, rng.randint(1, 4))
        composition = {k: rng.choice(weird) if rng.random() < 0.1 else rng.uniform(0.01, 1.0) for k in keys}
        density = rng.choice([1e-300, 1e300, math.inf]) if rng.random() < 0.1 else rng.uniform(0.01, 20.0)
        fraction = rng.choice(["mass", "mass", "atom", "volume", "Mass"])
        material = _material_or_none(composition, density, fraction)
        if material is not None:
            pool.append(material)
    return pool


materials = st.integers(0, 63).map(lambda i: material_pool()[i])
layers = st.builds(vc.Layer, positive, st.one_of(st.none(), materials))


def shields(max_layers=4):
    return st.lists(layers, max_size=max_layers)


def layer_args(max_layers=4):
    """Mostly real layer lists, sometimes other sequences of layers, sometimes junk."""
    real = shields(max_layers)
    return st.one_of(
        real, real, real, real.map(tuple), real.map(HostileList), real.map(LyingList),
        st.lists(st.one_of(layers, junk), max_size=3), junk,
    )


ENERGIES = [0.0253, 1.0, 1e3, 1e4, 1e5, 5e5, 1e6, 2e6, 1.41e7, 2e7]
energies = st.one_of(st.sampled_from(ENERGIES), st.floats(min_value=1e-5, max_value=2e7),
                     st.sampled_from(ODD_FLOATS + [-1.0, 1e30, 1e-30]))
lines = st.lists(st.tuples(energies, st.one_of(st.floats(0.0, 1.0), st.sampled_from(ODD_FLOATS))), max_size=4)
energy_args = st.one_of(energies, energies, lines, lines.map(tuple),
                        st.lists(st.one_of(st.tuples(energies, energies), junk), max_size=3), junk)
particles = st.sampled_from(["neutron", "photon"])
sources = st.builds(vc.Source, particles, st.one_of(energies, lines))
source_args = st.one_of(sources, sources, sources, junk)
geometry_args = st.one_of(st.sampled_from(["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]), words, junk)
models = st.one_of(
    st.builds(vc.BuildupModel.none), st.builds(vc.BuildupModel.linear, st.floats()),
    st.builds(vc.BuildupModel.polynomial, st.lists(st.floats(), max_size=4)),
    st.builds(vc.BuildupModel.taylor, st.floats(), st.floats(), st.floats()),
    st.builds(vc.BuildupModel.constant, st.floats()),
)
QUANTITY_KEYS = [f"dose-{g}-{p}" for g in ("AP", "ISO") for p in ("neutron", "photon")] + ["flux-neutron",
                                                                                            "flux-photon"]


def _record(buildup_pairs):
    r = vc.BuildupResult()
    dict.update(r.buildup, dict_from_pairs(buildup_pairs))  # in-place changes are not checked by the record
    return r


records = st.builds(_record, st.lists(st.tuples(st.one_of(st.sampled_from(QUANTITY_KEYS), hashables),
                                                st.one_of(st.floats(), junk)), max_size=4))
interpolations = st.builds(vc.InterpolationResult, st.floats(), st.floats())
buildup_args = st.one_of(st.none(), models, records, interpolations, junk)


def _quantity(kind, geometry):
    try:
        return getattr(vc.Quantity, kind)(geometry)
    except ValueError:  # a geometry text that is not valid UTF-8 (lone surrogate)
        return vc.Quantity.flux()


quantities = st.one_of(st.builds(vc.Quantity.flux),
                       st.builds(_quantity, st.sampled_from(["dose", "secondary_photon_dose"]),
                                 st.one_of(st.sampled_from(["AP", "ISO", "ROT"]), words)))
quantity_args = st.one_of(quantities, quantities, junk)
target_args = st.one_of(particles, words, junk)
float_args = st.one_of(st.floats(), st.sampled_from(ODD_FLOATS), numbers, junk)


def omitted_or(strategy):
    """A keyword value, or the marker that leaves the keyword out."""
    return st.one_of(st.just(OMIT), strategy)


OMIT = object()


def call_with(fn, **kwargs):
    return lambda: fn(**{k: v for k, v in kwargs.items() if v is not OMIT})


# ---- 1. argument binding of every entry point -------------------------------------------------------

def _bound(sample_name, method):
    def get():
        return getattr(sample(sample_name), method)
    return get


def _attr(path):
    def get():
        obj = vc
        for part in path.split("."):
            obj = getattr(obj, part)
        return obj
    return get


# name -> (callable getter, parameter names, what a successful call returns)
NO_RESULT = ()
ENTRY_POINTS = {
    "calculate_neutron_transmission_fraction": (("layers", "energy_ev"), float),
    "calculate_photon_transmission_fraction": (("layers", "energy_ev"), float),
    "calculate_neutron_uncollided_flux": (("layers", "energy_ev", "buildup"), vc.CalcResult),
    "calculate_photon_uncollided_flux": (("layers", "energy_ev", "buildup"), vc.CalcResult),
    "calculate_neutron_dose_rate": (("layers", "energy_ev", "geometry", "buildup"), vc.CalcResult),
    "calculate_photon_dose_rate": (("layers", "energy_ev", "geometry", "buildup"), vc.CalcResult),
    "calculate_secondary_photon_dose": (("layers", "source", "geometry", "neutron_buildup"), vc.SecondaryGammaResult),
    "calculate_transmission": (("layers", "source"), float),
    "calculate_flux": (("layers", "source", "buildup"), vc.CalcResult),
    "calculate_dose": (("layers", "source", "geometry", "buildup"), vc.CalcResult),
    "build_radial_grid": (("layers", "source", "quantity", "log_ratio_per_bin", "min_bin_width_cm"), list),
    "importance_at": (("layers", "source", "quantity", "r_cm"), float),
    "auto_energy_bounds": (("source", "target_particle"), list),
    "build_weight_windows_maybe": (("layers", "source", "quantity", "target_particle", "log_ratio_per_bin",
                                    "min_bin_width_cm"), (vc.WeightWindowPlan, NONE)),
    "grid_diagnostics": (("r_grid", "layers"), vc.GridDiagnostics),
    "Material": (("composition", "density", "fraction"), vc.Material),
    "Material.mass_mix": (("mat_a", "frac_a", "mat_b", "frac_b"), vc.Material),
    "Material.volume_mix": (("mat_a", "frac_a", "mat_b", "frac_b"), vc.Material),
    "Layer": (("thickness", "material"), vc.Layer),
    "CalcResult": ((), NO_RESULT),
    "BuildupModel": ((), NO_RESULT),
    "BuildupModel.none": ((), vc.BuildupModel),
    "BuildupModel.linear": (("a",), vc.BuildupModel),
    "BuildupModel.polynomial": (("coeffs",), vc.BuildupModel),
    "BuildupModel.taylor": (("a", "alpha1", "alpha2"), vc.BuildupModel),
    "BuildupModel.constant": (("value",), vc.BuildupModel),
    "SecondaryGammaResult": ((), NO_RESULT),
    "Source": (("particle", "energy"), vc.Source),
    "BuildupResult": ((), vc.BuildupResult),
    "BuildupResult.from_dict": (("d",), vc.BuildupResult),
    "InterpolationResult": (("value", "sigma", "is_extrapolated", "extrapolated_axes"), vc.InterpolationResult),
    "BuildupFit": (("points", "results"), vc.BuildupFit),
    "Quantity": ((), NO_RESULT),
    "Quantity.flux": ((), vc.Quantity),
    "Quantity.dose": (("geometry",), vc.Quantity),
    "Quantity.secondary_photon_dose": (("geometry",), vc.Quantity),
    "WeightWindowPlan": ((), NO_RESULT),
    "GridDiagnostics": ((), NO_RESULT),
}
GETTERS = {name: _attr(name) for name in ENTRY_POINTS}
# Methods bound to a working instance.
BOUND = {
    "Material.nuclide_mass_fractions": ("material", "nuclide_mass_fractions", (), dict),
    "CalcResult.scale": ("calc_result", "scale", ("strength",), vc.CalcResult),
    "SecondaryGammaResult.scale": ("secondary", "scale", ("strength",), vc.SecondaryGammaResult),
    "BuildupResult.scale": ("buildup_result", "scale", ("strength",), vc.BuildupResult),
    "BuildupResult.to_dict": ("buildup_result", "to_dict", (), dict),
    "BuildupResult.synthesize_dose_totals": ("buildup_result", "synthesize_dose_totals", (), NONE),
    "BuildupFit.interpolate": ("fit", "interpolate", ("quantity", "warn", "t"), vc.InterpolationResult),
}
for _name, (_sample, _method, _params, _returns) in BOUND.items():
    GETTERS[_name] = _bound(_sample, _method)
    ENTRY_POINTS[_name] = (_params, _returns)
# interpolate looks an axis up by name after its checks; KeyError is its documented last resort. A fit
# raises it too when caller code (a value's __float__) removed a key the fit had already seen.
EXTRA_RAISES = {"BuildupFit.interpolate": (KeyError,), "BuildupFit": (KeyError,)}

keyword_names = st.one_of(st.sampled_from(["layers", "source", "geometry", "buildup", "self", "kwargs", "quantity",
                                           "value", "d", "x"]), st.text(min_size=1, max_size=6))


@pytest.mark.parametrize("name", sorted(ENTRY_POINTS))
@fuzz(weight=5)
@given(data=st.data())
def test_any_arguments(name, data):
    """Any positional and keyword arguments at all: binding errors, conversions, or a documented result."""
    params, returns = ENTRY_POINTS[name]
    fn = GETTERS[name]()
    args = data.draw(st.lists(junk, max_size=len(params) + 2), label="args")
    names = data.draw(st.lists(st.one_of(st.sampled_from(params or ("x",)), keyword_names), max_size=3, unique=True),
                      label="keyword names")
    kwargs = {k: data.draw(junk, label=k) for k in names}
    outcome(lambda: fn(*args, **kwargs), returns, NUMERIC + EXTRA_RAISES.get(name, ()))


@pytest.mark.parametrize("name", sorted(ENTRY_POINTS))
@fuzz(weight=2)
@given(data=st.data())
def test_right_arity_wrong_types(name, data):
    """Every parameter given (by position or keyword) with an arbitrary object."""
    params, returns = ENTRY_POINTS[name]
    fn = GETTERS[name]()
    values = [data.draw(junk, label=p) for p in params]
    split = data.draw(st.integers(0, len(params)), label="positional count")
    if name == "BuildupFit.interpolate":
        split = min(split, 2)  # the axis value is a keyword
    kwargs = dict(zip(params[split:], values[split:]))
    outcome(lambda: fn(*values[:split], **kwargs), returns, NUMERIC + EXTRA_RAISES.get(name, ()))


# ---- 2. the calculations with shields and sources ------------------------------------------------------

@pytest.mark.parametrize("fn", [vc.calculate_neutron_transmission_fraction, vc.calculate_photon_transmission_fraction])
@fuzz(weight=30)
@given(layers=layer_args(), energy=energy_args)
def test_transmission_fraction(fn, layers, energy):
    result = outcome(lambda: fn(layers, energy), float)
    if result is not RAISED and not math.isnan(result):
        assert 0.0 <= result <= 1.0 + 4 * sys.float_info.epsilon  # a weighted mean of ones may round up


@pytest.mark.parametrize("fn", [vc.calculate_neutron_uncollided_flux, vc.calculate_photon_uncollided_flux])
@fuzz(weight=25)
@given(layers=layer_args(), energy=energy_args, buildup=omitted_or(st.one_of(st.none(), models, junk)))
def test_uncollided_flux(fn, layers, energy, buildup):
    outcome(call_with(fn, layers=layers, energy_ev=energy, buildup=buildup), vc.CalcResult)


@pytest.mark.parametrize("fn", [vc.calculate_neutron_dose_rate, vc.calculate_photon_dose_rate])
@fuzz(weight=25)
@given(layers=layer_args(), energy=energy_args, geometry=geometry_args,
       buildup=omitted_or(st.one_of(st.none(), models, junk)))
def test_dose_rate(fn, layers, energy, geometry, buildup):
    outcome(call_with(fn, layers=layers, energy_ev=energy, geometry=geometry, buildup=buildup), vc.CalcResult)


@fuzz(weight=30)
@given(layers=layer_args(), source=source_args)
def test_calculate_transmission(layers, source):
    outcome(lambda: vc.calculate_transmission(layers, source), float)


@fuzz(weight=10)
@given(shield=st.lists(st.builds(vc.Layer, positive, random_materials), min_size=1, max_size=3), source=sources,
       geometry=geometry_args)
def test_random_materials_in_shields(shield, source, geometry):
    outcome(lambda: vc.calculate_transmission(shield, source), float)
    outcome(lambda: vc.calculate_dose(shield, source, geometry), vc.CalcResult)


@fuzz(weight=30)
@given(layers=layer_args(), source=source_args, buildup=omitted_or(buildup_args))
def test_calculate_flux(layers, source, buildup):
    outcome(call_with(vc.calculate_flux, layers=layers, source=source, buildup=buildup), vc.CalcResult)


@fuzz(weight=30)
@given(layers=layer_args(), source=source_args, geometry=geometry_args, buildup=omitted_or(buildup_args))
def test_calculate_dose(layers, source, geometry, buildup):
    outcome(call_with(vc.calculate_dose, layers=layers, source=source, geometry=geometry, buildup=buildup),
            vc.CalcResult)


neutron_sources = st.one_of(st.builds(vc.Source, st.just("neutron"), energies), sources)


@fuzz(weight=6)
@given(layers=layer_args(3), source=st.one_of(neutron_sources, neutron_sources, junk), geometry=geometry_args,
       buildup=omitted_or(buildup_args))
def test_secondary_photon_dose(layers, source, geometry, buildup):
    outcome(call_with(vc.calculate_secondary_photon_dose, layers=layers, source=source, geometry=geometry,
                      neutron_buildup=buildup), vc.SecondaryGammaResult)


# ---- 3. weight-window planning ---------------------------------------------------------------------------

radii = st.one_of(st.floats(min_value=-1.0, max_value=100.0), st.sampled_from(ODD_FLOATS), float_args)


@fuzz(weight=15)
@given(layers=layer_args(3), source=source_args, quantity=quantity_args, r=radii)
def test_importance_at(layers, source, quantity, r):
    outcome(lambda: vc.importance_at(layers, source, quantity, r), float)


# Steps small enough to ask for millions of edges are refused by the module (see test_tiny_steps below);
# here the step stays where a grid is cheap to build.
log_ratios = st.one_of(st.floats(min_value=0.2, max_value=5.0), st.sampled_from([0.0, -1.0, math.nan, math.inf]),
                       junk)
min_widths = st.one_of(st.floats(min_value=-1.0, max_value=5.0), st.sampled_from(ODD_FLOATS), junk)
# Planning evaluates the whole shield about a thousand times: few layers of the real materials of the pool.
plan_layers = st.one_of(
    st.lists(st.builds(vc.Layer, st.floats(min_value=0.5, max_value=40.0),
                       st.one_of(st.none(), st.integers(0, 5).map(lambda i: material_pool()[i]))), max_size=3),
    layer_args(2))


@fuzz(weight=2)
@given(layers=plan_layers, source=source_args, quantity=quantity_args, log_ratio=omitted_or(log_ratios),
       min_width=omitted_or(min_widths))
def test_build_radial_grid(layers, source, quantity, log_ratio, min_width):
    grid = outcome(call_with(vc.build_radial_grid, layers=layers, source=source, quantity=quantity,
                             log_ratio_per_bin=log_ratio, min_bin_width_cm=min_width), list)
    if grid is not RAISED:
        assert all(isinstance(r, float) for r in grid) and grid[0] == 0.0


@fuzz(weight=20)
@given(source=source_args, target=target_args)
def test_auto_energy_bounds(source, target):
    bounds = outcome(lambda: vc.auto_energy_bounds(source, target), list)
    if bounds is not RAISED:
        assert len(bounds) == 2 and all(isinstance(e, float) for e in bounds)


@fuzz(weight=2)
@given(layers=plan_layers, source=source_args, quantity=quantity_args, target=target_args,
       log_ratio=omitted_or(log_ratios), min_width=omitted_or(min_widths))
def test_build_weight_windows_maybe(layers, source, quantity, target, log_ratio, min_width):
    outcome(call_with(vc.build_weight_windows_maybe, layers=layers, source=source, quantity=quantity,
                      target_particle=target, log_ratio_per_bin=log_ratio, min_bin_width_cm=min_width),
            (vc.WeightWindowPlan, NONE))


r_grids = st.one_of(st.lists(st.floats(), max_size=8), st.lists(st.one_of(st.floats(), numbers), max_size=5),
                    st.lists(st.floats(0, 30), max_size=8).map(sorted), st.lists(junk, max_size=3), junk)


@fuzz(weight=30)
@given(r_grid=r_grids, layers=layer_args())
def test_grid_diagnostics(r_grid, layers):
    outcome(lambda: vc.grid_diagnostics(r_grid, layers), vc.GridDiagnostics)


@fuzz(weight=10)
@given(factory=st.sampled_from(["dose", "secondary_photon_dose"]), geometry=st.one_of(words, junk))
def test_quantity_factories(factory, geometry):
    outcome(lambda: getattr(vc.Quantity, factory)(geometry), vc.Quantity)


# ---- 4. value classes --------------------------------------------------------------------------------------

@fuzz(weight=40)
@given(composition=st.one_of(compositions, compositions.map(lambda d: dict_from_pairs(d.items(), HostileDict)),
                             st.lists(st.tuples(hashables, st.one_of(fraction_value, junk)), max_size=4).map(
                                 dict_from_pairs), junk),
       density=st.one_of(st.floats(), numbers, junk), fraction=omitted_or(st.one_of(fraction_kinds, junk)))
def test_material_constructor(composition, density, fraction):
    outcome(call_with(vc.Material, composition=composition, density=density, fraction=fraction), vc.Material)


@pytest.mark.parametrize("mix", ["mass_mix", "volume_mix"])
@fuzz(weight=15)
@given(a=st.one_of(random_materials, materials, junk), fa=st.one_of(st.floats(), float_args),
       b=st.one_of(random_materials, materials, junk),
       fb=st.one_of(st.floats(), float_args))
def test_material_mixing(mix, a, fa, b, fb):
    outcome(lambda: getattr(vc.Material, mix)(a, fa, b, fb), vc.Material)


@fuzz(weight=25)
@given(thickness=st.one_of(positive, st.floats(), numbers, junk),
       material=omitted_or(st.one_of(random_materials, junk)))
def test_layer_constructor(thickness, material):
    outcome(call_with(vc.Layer, thickness=thickness, material=material), vc.Layer)


@fuzz(weight=25)
@given(particle=st.one_of(particles, words, junk), energy=energy_args)
def test_source_constructor(particle, energy):
    outcome(lambda: vc.Source(particle, energy), vc.Source)


@pytest.mark.parametrize("factory, arity", [("linear", 1), ("taylor", 3), ("constant", 1)])
@fuzz(weight=10)
@given(data=st.data())
def test_buildup_model_factories(factory, arity, data):
    args = [data.draw(float_args) for _ in range(arity)]
    outcome(lambda: getattr(vc.BuildupModel, factory)(*args), vc.BuildupModel)


@fuzz(weight=10)
@given(coeffs=st.one_of(st.lists(st.floats(), max_size=6), st.lists(float_args, max_size=3), junk))
def test_buildup_model_polynomial(coeffs):
    outcome(lambda: vc.BuildupModel.polynomial(coeffs), vc.BuildupModel)


@pytest.mark.parametrize("name", ["calc_result", "secondary", "buildup_result"])
@fuzz(weight=10)
@given(strength=st.one_of(st.floats(), float_args))
def test_scale(name, strength):
    obj = sample(name)
    outcome(lambda: obj.scale(strength), type(obj))


# --- BuildupResult: dict attributes, dict form, totals, repr ---------------------------------------------

value_dicts = st.one_of(
    st.dictionaries(st.sampled_from(QUANTITY_KEYS + [f"dose-{g}-{k}" for g in ("AP", "PA", "ISO")
                                                     for k in ("coupled-photon", "total")]),
                    st.one_of(st.floats(), st.integers(), numbers), max_size=6),
    st.lists(st.tuples(hashables, st.one_of(st.floats(), numbers, junk)), max_size=4).map(dict_from_pairs),
    st.lists(st.tuples(hashables, st.floats()), max_size=4).map(lambda p: dict_from_pairs(p, HostileDict)),
)


@fuzz(weight=25)
@given(field=st.sampled_from(["mc", "mc_std_dev", "pk", "buildup", "optical_thickness"]),
       value=st.one_of(value_dicts, float_args, junk), changes=st.lists(st.tuples(hashables, junk), max_size=3))
def test_buildup_result_attributes(field, value, changes):
    r = vc.BuildupResult()
    before = getattr(r, field)
    if outcome(lambda: setattr(r, field, value), NONE) is RAISED:
        assert getattr(r, field) is before or field == "optical_thickness"
    elif field != "optical_thickness":
        assert getattr(r, field) is value
    # The stored dicts change in place behind the record's back; every member must still cope.
    for k, v in changes:
        try:
            dict.__setitem__(r.mc, k, v)
        except (HostileError, TypeError):
            pass
    outcome(lambda: repr(r), str)
    outcome(r.to_dict, dict)
    outcome(r.synthesize_dose_totals, NONE)
    outcome(lambda: r.scale(3.0), vc.BuildupResult)
    outcome(lambda: vc.calculate_flux([vc.Layer(1.0)], vc.Source("photon", 1e6), r), vc.CalcResult)


payloads = st.one_of(
    st.fixed_dictionaries({}, optional={"mc": value_dicts, "mc_std_dev": value_dicts, "pk": value_dicts,
                                        "buildup": st.one_of(value_dicts, junk),
                                        "optical_thickness": float_args, "source_strength": float_args}),
    st.lists(st.tuples(st.one_of(st.sampled_from(["mc", "pk", "buildup", "source_strength"]), hashables), junk),
             max_size=4).map(dict_from_pairs),
    junk,
)


@fuzz(weight=25)
@given(payload=payloads)
def test_buildup_result_from_dict(payload):
    r = outcome(lambda: vc.BuildupResult.from_dict(payload), vc.BuildupResult)
    if r is not RAISED:
        outcome(r.synthesize_dose_totals, NONE)
        outcome(lambda: r.scale(0.5), vc.BuildupResult)


@functools.cache
def scratch() -> str:
    """A directory for the files the save and load tests write, removed at exit."""
    directory = tempfile.mkdtemp(prefix="vornel-fuzz-")
    atexit.register(shutil.rmtree, directory, ignore_errors=True)
    return directory


def in_scratch(name: str) -> str:
    return os.path.join(scratch(), name)


# File names confined to a scratch directory: no separators, no "." or "..".
file_names = st.text(st.characters(exclude_characters="/"), min_size=1, max_size=12).filter(
    lambda s: s not in (".", ".."))


@fuzz(weight=8)
@given(results=st.one_of(st.lists(st.one_of(payloads.map(lambda p: _from_dict_or_new(p)), st.builds(vc.BuildupResult)),
                                  max_size=3), st.lists(junk, max_size=2), junk),
       path=st.one_of(file_names.map(in_scratch), st.builds(scratch),
                      junk.filter(lambda x: not isinstance(x, str))))
def test_buildup_result_save_and_load(results, path):
    if outcome(lambda: vc.BuildupResult.save(results, path), NONE, NUMERIC + (OSError,)) is not RAISED:
        loaded = outcome(lambda: vc.BuildupResult.load(path), list, NUMERIC + (OSError,))
        assert loaded is RAISED or all(isinstance(r, vc.BuildupResult) for r in loaded)


def _from_dict_or_new(payload):
    try:
        return vc.BuildupResult.from_dict(payload)
    except Exception:  # noqa: BLE001 -- any refusal just means "use an empty record"
        return vc.BuildupResult()


def _json_bytes(obj) -> bytes:
    """JSON text of whatever of `obj` json can write (unwritable parts become null)."""
    try:
        return json.dumps(obj, skipkeys=True, default=lambda _: None).encode()
    except Exception:  # noqa: BLE001 -- a hostile object in the way; any JSON will do
        return b"null"


@fuzz(weight=10)
@given(content=st.one_of(st.binary(max_size=64), st.text(max_size=64).map(str.encode),
                         st.lists(payloads, max_size=2).map(_json_bytes), st.lists(junk, max_size=2).map(_json_bytes)))
def test_buildup_result_load_any_content(content):
    path = in_scratch("content.json")
    with open(path, "wb") as f:
        f.write(content)
    outcome(lambda: vc.BuildupResult.load(path), list, NUMERIC + (OSError,))


@fuzz(weight=10)
@given(path=st.one_of(file_names.map(in_scratch), st.sampled_from(
    ["/proc/self/status", "/proc/self/mem", "/dev/null", "/", "", "\x00", "/etc/hostname"]), junk))
def test_buildup_result_load_any_path(path):
    outcome(lambda: vc.BuildupResult.load(path), list, NUMERIC + (OSError,))


# --- InterpolationResult ------------------------------------------------------------------------------------

@fuzz(weight=20)
@given(value=float_args, sigma=float_args, flag=omitted_or(st.one_of(st.booleans(), junk)),
       axes=omitted_or(st.one_of(st.none(), value_dicts, junk)))
def test_interpolation_result_constructor(value, sigma, flag, axes):
    outcome(call_with(vc.InterpolationResult, value=value, sigma=sigma, is_extrapolated=flag,
                      extrapolated_axes=axes), vc.InterpolationResult)


@fuzz(weight=15)
@given(field=st.sampled_from(["value", "sigma", "is_extrapolated", "extrapolated_axes"]),
       value=st.one_of(st.booleans(), float_args, value_dicts, junk))
def test_interpolation_result_attributes(field, value):
    r = vc.InterpolationResult(1.0, 0.5)
    outcome(lambda: setattr(r, field, value), NONE)
    exercise(r)


# --- BuildupFit -------------------------------------------------------------------------------------------

axis_points = st.lists(st.dictionaries(st.sampled_from(["t", "u"]), st.one_of(st.floats(0.0, 20.0), st.floats()),
                                       min_size=1, max_size=2), min_size=0, max_size=5)
fit_buildups = st.dictionaries(st.sampled_from(["dose-AP-neutron", "dose-AP-coupled-photon", "dose-AP-total",
                                                "flux-photon"]),
                               st.one_of(st.floats(0.1, 10.0), st.sampled_from([0.0, math.nan, math.inf, -1.0]),
                                         junk), max_size=3)


def _fit_record(buildup, pk, std):
    r = vc.BuildupResult()
    dict.update(r.buildup, buildup)
    dict.update(r.pk, pk)
    dict.update(r.mc_std_dev, std)
    return r


fit_records = st.builds(_fit_record, fit_buildups,
                        st.dictionaries(st.sampled_from(["dose-AP-neutron", "flux-photon"]),
                                        st.one_of(st.floats(), junk), max_size=2),
                        st.dictionaries(st.sampled_from(["dose-AP-neutron", "dose-AP-coupled-photon"]),
                                        st.one_of(st.floats(), junk), max_size=2))


@fuzz(weight=6)
@given(points=st.one_of(axis_points, axis_points.map(tuple), st.lists(st.one_of(
           st.dictionaries(hashables, junk, max_size=2), junk), max_size=3), junk),
       results=st.one_of(st.lists(fit_records, max_size=5), st.lists(st.one_of(fit_records, junk), max_size=3), junk),
       query=st.dictionaries(st.sampled_from(["t", "u", "T", "x"]), st.one_of(st.floats(), float_args), max_size=2),
       quantity=omitted_or(st.one_of(st.none(), st.sampled_from(["dose-AP-neutron", "dose-AP-total", "nope"]),
                                     junk)),
       warn=omitted_or(st.one_of(st.booleans(), junk)))
def test_buildup_fit(points, results, query, quantity, warn):
    fit = outcome(lambda: vc.BuildupFit(points, results), vc.BuildupFit, NUMERIC + (KeyError,))
    if fit is not RAISED:
        outcome(call_with(fit.interpolate, quantity=quantity, warn=warn, **query), vc.InterpolationResult,
                NUMERIC + (KeyError,))


@fuzz(weight=4)
@given(query=st.dictionaries(st.sampled_from(["t", "u"]), st.one_of(st.floats(), float_args), max_size=2))
def test_interpolate_with_warnings_as_errors(query):
    fit = sample("fit")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        outcome(lambda: fit.interpolate("dose-AP-neutron", **query), vc.InterpolationResult,
                NUMERIC + (KeyError, Warning))


# ---- 5. attributes of every class: read-only ones refuse, writable ones convert -----------------------------

@pytest.mark.parametrize("cls", list(PROPERTIES), ids=lambda c: c.__name__)
@fuzz(weight=6)
@given(data=st.data())
def test_set_and_delete_attributes(cls, data):
    obj = next(obj for obj in samples().values() if type(obj) is cls)
    name = data.draw(st.one_of(st.sampled_from(sorted(PROPERTIES[cls]) or ["x"]), st.sampled_from(
        ["__class__", "__dict__", "x", "scale", "__doc__"])), label="attribute")
    value = data.draw(st.one_of(junk, st.sampled_from([getattr(vc, n) for n in CLASS_NAMES])), label="value")
    writable = name in WRITABLE.get(cls, ())
    if cls is vc.BuildupResult:
        obj = vc.BuildupResult()
    elif cls is vc.InterpolationResult:
        obj = vc.InterpolationResult(1.0, 0.5)
    outcome(lambda: setattr(obj, name, value), NONE, (AttributeError, TypeError) + (NUMERIC if writable else ()))
    outcome(lambda: delattr(obj, name), NONE, (AttributeError, TypeError))
    assert type(obj) is cls
    exercise(obj)


# ---- 6. re-entrancy: conversions that run caller code which rips the container apart --------------------------

class Saboteur:
    """A number whose conversion empties (or refills) the container it came from before answering."""

    def __init__(self, victim=None, answer="x", refill=False):
        self.victim, self.answer, self.refill = victim, answer, refill

    def __float__(self):
        victim, self.victim = self.victim, None
        if victim is not None:
            victim.clear()
            if self.refill:
                victim.update({f"k{i}": 1.0 for i in range(64)})  # forces the dict to reallocate
        if self.answer == "raise":
            raise HostileError("saboteur")
        return self.answer

    def __repr__(self):
        return "Saboteur()"


def _sabotaged(answer, refill, key="dose-AP-neutron"):
    d = {}
    d[key] = Saboteur(d, answer, refill)
    d["later"] = 1.0
    return d


SABOTAGE = [("x", False), (1.0, False), ("raise", False), (1.0, True), ("x", True)]


def sabotage_containers(answer, refill):
    """Every entry point that iterates a caller's dict while converting its values."""
    d = _sabotaged(answer, refill, "Fe")
    outcome(lambda: vc.Material(d, 1.0), vc.Material)
    for field in ("mc", "mc_std_dev", "pk", "buildup"):
        r = vc.BuildupResult()
        outcome(lambda: setattr(r, field, _sabotaged(answer, refill)), NONE)
        outcome(lambda: vc.BuildupResult.from_dict({field: _sabotaged(answer, refill)}), vc.BuildupResult)
        dict.update(getattr(r, field), _sabotaged(answer, refill))
        for key in ("dose-AP-coupled-photon", "dose-AP-neutron"):
            dict.__setitem__(r.mc, key, Saboteur(r.mc, answer, refill))
        outcome(r.synthesize_dose_totals, NONE)
        outcome(lambda: r.scale(2.0), vc.BuildupResult)
        outcome(lambda: repr(r), str)
    r = vc.BuildupResult()
    dict.update(r.buildup, _sabotaged(answer, refill, "flux-photon"))
    outcome(lambda: vc.calculate_flux([vc.Layer(1.0)], vc.Source("photon", 1e6), r), vc.CalcResult)
    fit_records = []
    for b in (1.2, 1.5, 2.0):
        rec = vc.BuildupResult()
        rec.buildup = {"dose-AP-neutron": b}
        dict.update(rec.pk, _sabotaged(answer, refill))
        dict.update(rec.mc_std_dev, _sabotaged(answer, refill))
        fit_records.append(rec)
    points = [{"t": Saboteur(None, float(i + 1))} for i in range(3)]
    for p in points:
        p["t"].victim = p
    fit = outcome(lambda: vc.BuildupFit(points, fit_records), vc.BuildupFit, NUMERIC + (KeyError,))
    if fit is not RAISED:
        outcome(lambda: fit.interpolate(t=Saboteur(None, answer)), vc.InterpolationResult, NUMERIC + (KeyError,))


class SwappingRecord:
    """Float conversion that reassigns a record's dicts while the record is being read."""

    def __init__(self, record, answer=1.0):
        self.record, self.answer = record, answer

    def __float__(self):
        record, self.record = self.record, None
        if record is not None:
            for field in ("mc", "mc_std_dev", "pk", "buildup"):
                setattr(record, field, {})
        return self.answer


def swap_record_fields(answer):
    records = []
    for b in (1.2, 1.5, 2.0):
        rec = vc.BuildupResult()
        rec.buildup = {"dose-AP-neutron": b, "flux-photon": b}
        rec.pk = {"dose-AP-neutron": 1.0}
        records.append(rec)
    dict.__setitem__(records[1].buildup, "dose-AP-neutron", SwappingRecord(records[1], answer))
    outcome(lambda: vc.BuildupFit([{"t": 1.0}, {"t": 2.0}, {"t": 3.0}], records), vc.BuildupFit,
            NUMERIC + (KeyError,))
    rec = vc.BuildupResult()
    dict.update(rec.mc, {"dose-AP-neutron": 1.0, "dose-AP-coupled-photon": SwappingRecord(rec, answer)})
    rec.pk = {"dose-AP-neutron": 2.0}
    outcome(rec.synthesize_dose_totals, NONE)
    rec = vc.BuildupResult()
    dict.update(rec.mc, {"a": SwappingRecord(rec, answer), "b": 1.0})
    outcome(lambda: rec.scale(2.0), vc.BuildupResult)
    rec = vc.BuildupResult()
    dict.__setitem__(rec.buildup, "flux-photon", SwappingRecord(rec, answer))
    outcome(lambda: vc.calculate_flux([vc.Layer(1.0)], vc.Source("photon", 1e6), rec), vc.CalcResult)


REENTRANCY = {f"sabotage({a!r}, refill={r})": functools.partial(sabotage_containers, a, r) for a, r in SABOTAGE}
REENTRANCY.update({f"swap({a})": functools.partial(swap_record_fields, a) for a in (1.0, 0.0)})


def run_reentrancy_scenarios():
    for name, scenario in REENTRANCY.items():
        print(name, flush=True)
        scenario()


def test_reentrancy_with_poisoned_frees():
    """The scenarios run in a child interpreter whose allocator poisons freed memory.

    A conversion's caller code can drop the last reference to the object being converted; a surface that
    reads it through a borrowed pointer afterwards then reads freed memory, which only crashes reliably
    when freed memory is overwritten (PYTHONMALLOC=debug, or malloc_debug under the sanitizers).
    """
    allocator = os.environ.get("PYTHONMALLOC", "")
    env = {**os.environ, "PYTHONMALLOC": allocator if allocator.endswith("debug") else "debug"}
    code = (f"import sys; sys.path.insert(0, {os.path.dirname(__file__)!r}); "
            "import test_fuzz_surface as t; t.run_reentrancy_scenarios()")
    run = subprocess.run([sys.executable, "-X", "faulthandler", "-W", "ignore", "-c", code], env=env,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, f"scenarios run: {run.stdout.split()}\n{run.stderr[-4000:]}"


# ---- 7. pathological sizes --------------------------------------------------------------------------------

def test_tiny_steps_are_refused_not_exhausting_memory():
    """A positive step far below the shield's optical depth would ask for more edges than memory holds."""
    shield = [vc.Layer(50.0, vc.Material({"Fe": 1.0}, 7.874))]
    for step in (1e-300, 5e-324, 1e-12):
        outcome(lambda: vc.build_radial_grid(shield, vc.Source("photon", 1e6), vc.Quantity.flux(), step), list,
                (ValueError,))
        outcome(lambda: vc.build_weight_windows_maybe(shield, vc.Source("photon", 1e6), vc.Quantity.flux(), "photon",
                                                      step), (vc.WeightWindowPlan, NONE), (ValueError,))


@pytest.mark.parametrize("make", [
    lambda: vc.calculate_transmission([vc.Layer(1.0)] * 200_000, vc.Source("photon", 1e6)),
    lambda: vc.calculate_photon_transmission_fraction([vc.Layer(1.0)], [(1e6, 1.0)] * 200_000),
    lambda: vc.grid_diagnostics([float(i) for i in range(200_000)], [vc.Layer(1.0)] * 1000),
    lambda: vc.BuildupModel.polynomial([0.1] * 200_000),
    lambda: vc.Material({f"Fe{i}": 1.0 for i in range(20_000)}, 1.0).nuclide_mass_fractions(),
    lambda: vc.Source("photon", [(1e6, 1.0)] * 200_000).energy,
], ids=["layers", "lines", "grid", "coeffs", "composition", "spectrum"])
def test_long_inputs(make):
    outcome(make, (float, vc.CalcResult, vc.GridDiagnostics, vc.BuildupModel, dict, list), NUMERIC)
