"""Reference leaks and memory growth of every vornel_core entry point, on success and on error paths.

    .venv/bin/python benchmarks/leak_check.py [--calls 10000] [--only SUBSTRING]

(A few minutes: weight-window plans and fits take milliseconds per call.)

Each case calls one entry point in a loop after a warm-up and reports, over the loop, the growth of
- blocks: sys.getallocatedblocks(), the objects held by Python's allocator (a leaked reference shows here),
- heap: bytes in use by malloc (glibc mallinfo2), which also sees the C++ side and large objects,
- rss: the resident set size.
A leak of one object per call grows blocks by about the number of calls; noise is a few blocks. The exit
status is 1 when some case grows beyond the limits of `leaks()`. tests/test_leaks.py runs the same cases
with fewer calls.
"""

from __future__ import annotations

import argparse
import atexit
import ctypes
import gc
import os
import shutil
import sys
import tempfile
import warnings

import vornel_core as vc

# ---- measurement ----------------------------------------------------------------------------------------


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


try:
    _mallinfo2 = ctypes.CDLL(None).mallinfo2
    _mallinfo2.restype = _MallInfo2
except (OSError, AttributeError):  # not glibc >= 2.33
    _mallinfo2 = None


def heap_bytes() -> int:
    """Bytes malloc has handed out and not had back (0 where glibc's mallinfo2 is missing)."""
    if _mallinfo2 is None:
        return 0
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def rss_bytes() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def measure(call, calls: int) -> tuple[int, int, int]:
    """(blocks, heap bytes, rss bytes) grown over `calls` calls, after a warm-up of a tenth as many."""
    for _ in range(max(calls // 10, 10)):
        call()
    gc.collect()
    blocks, heap, rss = sys.getallocatedblocks(), heap_bytes(), rss_bytes()
    for _ in range(calls):
        call()
    gc.collect()
    return sys.getallocatedblocks() - blocks, heap_bytes() - heap, rss_bytes() - rss


def leaks(growth: tuple[int, int, int], calls: int) -> list[str]:
    """The figures that look like a leak: more than one block per 100 calls (at least 64), more heap than
    16 bytes per call (at least 256 KiB) or more RSS than 64 bytes per call (at least 4 MiB)."""
    blocks, heap, rss = growth
    found = []
    if blocks > max(64, calls // 100):
        found.append(f"blocks +{blocks}")
    if heap > max(256 << 10, 16 * calls):
        found.append(f"heap +{heap} B")
    if rss > max(4 << 20, 64 * calls):
        found.append(f"rss +{rss} B")
    return found


def expect(error, fn, *args, **kwargs):
    """A call that must fail with `error` (the error path of an entry point)."""
    def call():
        try:
            fn(*args, **kwargs)
        except error:
            return
        raise AssertionError(f"{getattr(fn, '__name__', fn)} did not raise {error.__name__}")
    return call


# ---- cases --------------------------------------------------------------------------------------------------

SCRATCH = tempfile.mkdtemp(prefix="vornel-leaks-")
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


def cases() -> dict[str, tuple[object, int]]:
    """name -> (zero-argument call, cost): the cost, relative to the cheapest calls, lets a quick run (the
    tests) make fewer calls of the expensive cases."""
    water = vc.Material({"H2O": 1.0}, 1.0)
    iron = vc.Material({"Fe": 1.0}, 7.874)
    concrete = vc.Material({"O": 0.53, "Si": 0.34, "Ca": 0.044, "Al": 0.034, "H": 0.01, "Fe": 0.014}, 2.3)
    shield = [vc.Layer(10.0, water), vc.Layer(5.0, iron), vc.Layer(2.0)]
    thick = [vc.Layer(60.0, concrete)]
    neutron, photon = vc.Source("neutron", 2e6), vc.Source("photon", 1e6)
    spectrum = vc.Source("photon", [(6e5, 0.3), (1.17e6, 1.0), (1.33e6, 1.0)])
    lines = [(1e6, 0.5), (2e6, 0.5)]
    model = vc.BuildupModel.taylor(10.0, -0.1, 0.05)
    flux_q, dose_q, sec_q = vc.Quantity.flux(), vc.Quantity.dose("AP"), vc.Quantity.secondary_photon_dose("ISO")
    calc = vc.calculate_dose(shield, photon, "AP")
    secondary = vc.calculate_secondary_photon_dose(shield, neutron, "AP")
    plan = vc.build_weight_windows_maybe(thick, photon, flux_q, "photon")
    assert plan is not None
    diagnostics = vc.grid_diagnostics([0.0, 5.0, 12.0, 17.0], shield)

    record = vc.BuildupResult()
    record.mc = {"dose-AP-neutron": 2.0, "dose-AP-coupled-photon": 1.0, "flux-photon": 3.0}
    record.mc_std_dev = {"dose-AP-neutron": 0.3, "dose-AP-coupled-photon": 0.4}
    record.pk = {"dose-AP-neutron": 4.0, "flux-photon": 2.0}
    record.buildup = {"dose-AP-neutron": 0.5, "flux-photon": 1.5, "dose-ISO-neutron": 1.2}
    payload = record.to_dict()
    interpolation = vc.InterpolationResult(2.5, 0.1)
    points = [{"t": t} for t in (1.0, 2.0, 4.0, 8.0)]
    fit_records = []
    for t in (1.0, 2.0, 4.0, 8.0):
        r = vc.BuildupResult()
        r.buildup = {"dose-AP-neutron": 1.0 + 0.3 * t, "dose-AP-coupled-photon": 0.02 * t,
                     "dose-AP-total": 1.0 + 0.32 * t}
        r.pk = {"dose-AP-neutron": 1e-6}
        r.mc_std_dev = {"dose-AP-neutron": 1e-8}
        fit_records.append(r)
    fit = vc.BuildupFit(points, fit_records)
    saved = os.path.join(SCRATCH, "saved.json")
    vc.BuildupResult.save([record, record], saved)
    broken = os.path.join(SCRATCH, "broken.json")
    with open(broken, "w") as f:
        f.write('[{"mc": {"a": 1.0}, ')
    not_a_list = os.path.join(SCRATCH, "object.json")
    with open(not_a_list, "w") as f:
        f.write('{"mc": {}}')

    def set_attr(obj, name, value):
        return lambda: setattr(obj, name, value)

    def cycle():
        r = vc.BuildupResult()
        r.mc["self"] = r
        i = vc.InterpolationResult(1.0, 0.0, extrapolated_axes={})
        i.extrapolated_axes["self"] = i

    def quiet_interpolate():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            fit.interpolate("dose-AP-total", t=20.0)

    def interpolate_warning_as_error():
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            try:
                fit.interpolate("dose-AP-neutron", t=20.0)
            except UserWarning:
                return
        raise AssertionError("no warning")

    c: dict[str, tuple[object, int]] = {
        # module functions
        "neutron_transmission_fraction": (lambda: vc.calculate_neutron_transmission_fraction(shield, 2e6), 1),
        "neutron_transmission_fraction spectrum": (
            lambda: vc.calculate_neutron_transmission_fraction(shield, lines), 1),
        "neutron_transmission_fraction bad energy_ev": (
            expect(TypeError, vc.calculate_neutron_transmission_fraction, shield, "2e6"), 1),
        "photon_transmission_fraction": (lambda: vc.calculate_photon_transmission_fraction(shield, 1e6), 1),
        "photon_transmission_fraction energy out of range": (
            expect(ValueError, vc.calculate_photon_transmission_fraction, shield, 1e15), 1),
        "neutron_uncollided_flux": (lambda: vc.calculate_neutron_uncollided_flux(shield, 2e6, model), 1),
        "neutron_uncollided_flux bad buildup": (
            expect(TypeError, vc.calculate_neutron_uncollided_flux, shield, 2e6, record), 1),
        "photon_uncollided_flux": (lambda: vc.calculate_photon_uncollided_flux(shield, lines), 1),
        "photon_uncollided_flux layers a str": (expect(TypeError, vc.calculate_photon_uncollided_flux, "x", 1e6), 1),
        "neutron_dose_rate": (lambda: vc.calculate_neutron_dose_rate(shield, 2e6, "ISO", model), 1),
        "neutron_dose_rate bad geometry": (expect(ValueError, vc.calculate_neutron_dose_rate, shield, 2e6, "ap"), 1),
        "photon_dose_rate": (lambda: vc.calculate_photon_dose_rate(shield, lines, "AP"), 1),
        "photon_dose_rate binding": (expect(TypeError, vc.calculate_photon_dose_rate, shield, 1e6, bogus=1), 1),
        "secondary_photon_dose": (lambda: vc.calculate_secondary_photon_dose(shield, neutron, "AP", record), 10),
        "secondary_photon_dose photon source": (
            expect(ValueError, vc.calculate_secondary_photon_dose, shield, photon, "AP"), 1),
        "secondary_photon_dose missing factor": (
            expect(ValueError, vc.calculate_secondary_photon_dose, shield, neutron, "PA", record), 1),
        "calculate_transmission": (lambda: vc.calculate_transmission(shield, spectrum), 1),
        "calculate_transmission layer of wrong type": (
            expect(TypeError, vc.calculate_transmission, [vc.Layer(1.0), 1], photon), 1),
        "calculate_flux record": (lambda: vc.calculate_flux(shield, photon, record), 1),
        "calculate_flux interpolation": (lambda: vc.calculate_flux(shield, photon, interpolation), 1),
        "calculate_flux bad buildup": (expect(TypeError, vc.calculate_flux, shield, photon, 3), 1),
        "calculate_dose": (lambda: vc.calculate_dose(shield, spectrum, "LLAT", model), 1),
        "calculate_dose missing factor": (expect(ValueError, vc.calculate_dose, shield, photon, "AP", record), 1),
        "calculate_dose source a str": (expect(TypeError, vc.calculate_dose, shield, "photon", "AP"), 1),
        "build_radial_grid": (lambda: vc.build_radial_grid(shield, neutron, flux_q), 50),
        "build_radial_grid unknown geometry": (
            expect(ValueError, vc.build_radial_grid, shield, neutron, vc.Quantity.dose("XY")), 1),
        "build_radial_grid too many edges": (expect(ValueError, vc.build_radial_grid, thick, photon, flux_q, 1e-9),
                                             50),
        "importance_at": (lambda: vc.importance_at(shield, neutron, sec_q, 8.0), 10),
        "importance_at bad r_cm": (expect(TypeError, vc.importance_at, shield, neutron, flux_q, "8"), 1),
        "auto_energy_bounds": (lambda: vc.auto_energy_bounds(neutron, "photon"), 1),
        "auto_energy_bounds bad target": (expect(ValueError, vc.auto_energy_bounds, neutron, "Neutron"), 1),
        "build_weight_windows_maybe plan": (lambda: vc.build_weight_windows_maybe(thick, photon, flux_q, "photon"),
                                            100),
        "build_weight_windows_maybe thin": (
            lambda: vc.build_weight_windows_maybe([vc.Layer(1.0, water)], photon, flux_q, "photon"), 50),
        "build_weight_windows_maybe bad target": (
            expect(ValueError, vc.build_weight_windows_maybe, shield, photon, flux_q, "gamma"), 1),
        "grid_diagnostics": (lambda: vc.grid_diagnostics([0.0, 1.0, 7.5, 16.0, 30.0], shield), 1),
        "grid_diagnostics bad r_grid": (expect(TypeError, vc.grid_diagnostics, [0.0, "1"], shield), 1),
        # Material
        "Material": (lambda: vc.Material({"Fe": 0.7, "Cr": 0.2, "Ni": 0.1}, 7.9), 1),
        "Material bad density": (expect(ValueError, vc.Material, {"Fe": 1.0}, 0.0), 1),
        "Material bad key": (expect(TypeError, vc.Material, {1: 1.0}, 1.0), 1),
        "Material getters and repr": (lambda: (concrete.composition, concrete.density, concrete.fraction,
                                               repr(concrete)), 1),
        "Material.nuclide_mass_fractions": (concrete.nuclide_mass_fractions, 1),
        "Material.nuclide_mass_fractions unknown element": (
            expect(ValueError, vc.Material({"Xx": 1.0}, 1.0).nuclide_mass_fractions), 1),
        "Material.mass_mix": (lambda: vc.Material.mass_mix(water, 0.3, iron, 0.7), 1),
        "Material.volume_mix bad fraction": (expect(ValueError, vc.Material.volume_mix, water, -1, iron, 1), 1),
        # Layer, Source
        "Layer": (lambda: vc.Layer(3.0, concrete), 1),
        "Layer bad thickness": (expect(ValueError, vc.Layer, -1.0), 1),
        "Layer bad material": (expect(TypeError, vc.Layer, 1.0, "Fe"), 1),
        "Layer getters and repr": (lambda: (shield[0].thickness, shield[0].has_material, shield[0].material,
                                            repr(shield[0])), 1),
        "Source spectrum": (lambda: vc.Source("photon", lines), 1),
        "Source bad particle": (expect(ValueError, vc.Source, "gamma", 1e6), 1),
        "Source bad energy": (expect(TypeError, vc.Source, "photon", [[1e6, 1.0]]), 1),
        "Source getters and repr": (lambda: (spectrum.particle, spectrum.energy, repr(spectrum)), 1),
        # BuildupModel, Quantity
        "BuildupModel factories and repr": (lambda: (
            repr(vc.BuildupModel.none()), repr(vc.BuildupModel.linear(0.5)),
            repr(vc.BuildupModel.polynomial([0.1, 0.01])), repr(vc.BuildupModel.taylor(1.0, 0.1, 0.2)),
            repr(vc.BuildupModel.constant(2.0))), 1),
        "BuildupModel.polynomial bad coeffs": (expect(TypeError, vc.BuildupModel.polynomial, [0.1, None]), 1),
        "BuildupModel no constructor": (expect(TypeError, vc.BuildupModel), 1),
        "Quantity factories and repr": (lambda: (repr(vc.Quantity.flux()), repr(vc.Quantity.dose("AP")),
                                                 repr(vc.Quantity.secondary_photon_dose("ISO"))), 1),
        "Quantity.dose bad geometry": (expect(TypeError, vc.Quantity.dose, None), 1),
        # results
        "CalcResult getters, repr, scale": (lambda: (calc.dose, calc.flux, calc.optical_thickness,
                                                     calc.transmission_fraction, calc.buildup_factor,
                                                     calc.total_distance_cm, calc.source_strength, repr(calc),
                                                     calc.scale(1e9)), 1),
        "CalcResult.scale bad strength": (expect(ValueError, calc.scale, -1.0), 1),
        "SecondaryGammaResult getters, repr, scale": (lambda: (
            secondary.neutron_dose, secondary.secondary_photon_dose, secondary.total_dose,
            secondary.total_distance_cm, secondary.source_strength, repr(secondary), secondary.scale(3.0)), 1),
        "SecondaryGammaResult.scale bad strength": (expect(TypeError, secondary.scale, "3"), 1),
        "WeightWindowPlan getters and repr": (lambda: (plan.r_grid, plan.energy_bounds, plan.lower_bounds,
                                                       plan.tau_total, repr(plan)), 1),
        "GridDiagnostics getters": (lambda: (diagnostics.n_bins, diagnostics.min_bin_width_cm,
                                             diagnostics.max_bin_width_cm, diagnostics.bins_in_voids,
                                             diagnostics.total_thickness_cm), 1),
        # BuildupResult
        "BuildupResult and getters": (lambda: (vc.BuildupResult(), record.mc, record.mc_std_dev, record.pk,
                                               record.buildup, record.optical_thickness, record.source_strength), 1),
        "BuildupResult setters": (lambda: (set_attr(record, "optical_thickness", 1.5)(),
                                           set_attr(record, "buildup", record.buildup)()), 1),
        "BuildupResult setter bad value": (
            expect(TypeError, set_attr(vc.BuildupResult(), "mc", {("k", 1): "x"})), 1),
        "BuildupResult delete": (expect(AttributeError, delattr, record, "pk"), 1),
        "BuildupResult repr and to_dict": (lambda: (repr(record), record.to_dict()), 1),
        "BuildupResult.from_dict": (lambda: vc.BuildupResult.from_dict(payload), 1),
        "BuildupResult.from_dict empty": (expect(ValueError, vc.BuildupResult.from_dict, {"x": 1}), 1),
        "BuildupResult.scale": (lambda: record.scale(5.0), 1),
        "BuildupResult.scale bad strength": (expect(ValueError, record.scale, 0.0), 1),
        "BuildupResult.synthesize_dose_totals": (record.synthesize_dose_totals, 1),
        "BuildupResult.save": (lambda: vc.BuildupResult.save([record], os.path.join(SCRATCH, "out.json")), 20),
        "BuildupResult.save into a directory": (expect(OSError, vc.BuildupResult.save, [record], SCRATCH), 1),
        "BuildupResult.save unserialisable": (
            expect(TypeError, vc.BuildupResult.save, [vc.BuildupResult.from_dict({"mc": {(1, 2): 1.0}})],
                   os.path.join(SCRATCH, "never.json")), 1),
        "BuildupResult.load": (lambda: vc.BuildupResult.load(saved), 2),
        "BuildupResult.load missing file": (expect(OSError, vc.BuildupResult.load, os.path.join(SCRATCH, "no")), 1),
        "BuildupResult.load truncated": (expect(ValueError, vc.BuildupResult.load, broken), 1),
        "BuildupResult.load not a list": (expect(TypeError, vc.BuildupResult.load, not_a_list), 1),
        "BuildupResult and InterpolationResult in cycles": (cycle, 1),
        # InterpolationResult, BuildupFit
        "InterpolationResult": (lambda: vc.InterpolationResult(1.5, 0.1, True, {"t": (1.0, 2.0, 3.0)}), 1),
        "InterpolationResult bad flag": (expect(TypeError, vc.InterpolationResult, 1.5, 0.1, 1), 1),
        "InterpolationResult setters and repr": (lambda: (set_attr(interpolation, "sigma", 0.2)(),
                                                          set_attr(interpolation, "is_extrapolated", False)(),
                                                          set_attr(interpolation, "extrapolated_axes", {})(),
                                                          repr(interpolation)), 1),
        "InterpolationResult setter bad value": (expect(TypeError, set_attr(interpolation, "value", None)), 1),
        "BuildupFit": (lambda: vc.BuildupFit(points, fit_records), 50),
        "BuildupFit too few points": (expect(ValueError, vc.BuildupFit, points[:1], fit_records[:1]), 1),
        "BuildupFit getters and repr": (lambda: (fit.axis_names, fit.available_quantities, fit.axis_ranges,
                                                 repr(fit)), 1),
        "BuildupFit.interpolate extrapolating": (quiet_interpolate, 1),
        "BuildupFit.interpolate warning as error": (interpolate_warning_as_error, 1),
        "BuildupFit.interpolate wrong axes": (expect(ValueError, fit.interpolate, "dose-AP-neutron", T=1.0), 1),
    }
    return c


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=10_000, help="calls per case")
    parser.add_argument("--only", default="", help="run the cases whose name contains this text")
    args = parser.parse_args(argv)
    failed = 0
    print(f"{'case':58} {'calls':>7} {'blocks':>7} {'heap B':>10} {'rss B':>10}")
    for name, (call, _cost) in cases().items():
        if args.only not in name:
            continue
        calls = args.calls
        growth = measure(call, calls)
        verdict = leaks(growth, calls)
        failed += bool(verdict)
        print(f"{name:58} {calls:7d} {growth[0]:7d} {growth[1]:10d} {growth[2]:10d}  {'LEAK? ' + ', '.join(verdict) if verdict else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
