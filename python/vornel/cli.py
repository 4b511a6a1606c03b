"""Command-line entry point: ``python -m vornel`` / ``vornel``.

    vornel dose INPUT.toml [--json]
    vornel thickness INPUT.toml --target-usv-h X --layer N [--json]
    vornel plot INPUT.toml -o dose.png
    vornel demo
"""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
import tempfile
from pathlib import Path

import vornel_core as core

from vornel.inputs import InputError, Problem, load_problem

SV_PER_S_TO_USV_PER_H = 3.6e9
EXAMPLES = Path(__file__).resolve().parent / "examples"


def _truncated(layers: list[core.Layer], radius: float) -> list[core.Layer]:
    """The layers up to `radius` (cm), the last one cut at that radius."""
    out, inner = [], 0.0
    for layer in layers:
        if radius >= inner + layer.thickness - 1e-12:
            out.append(layer)
            inner += layer.thickness
            continue
        if radius - inner > 1e-12:
            out.append(core.Layer(radius - inner, layer.material))
        break
    return out


def _evaluate(problem: Problem, layers: list[core.Layer]) -> dict:
    """Dose quantities at the outer surface of `layers`, per source particle and as rates."""
    result = core.calculate_dose(layers, problem.source, problem.geometry, problem.buildup)
    row = {
        "radius_cm": result.total_distance_cm,
        "optical_thickness": result.optical_thickness,
        "transmission": result.transmission_fraction,
        "buildup_factor": result.buildup_factor,
        "flux_per_particle": result.flux,
        "dose_sv_per_particle": result.dose,
    }
    if problem.secondary_gamma:
        sg = core.calculate_secondary_photon_dose(layers, problem.source, problem.geometry, problem.buildup)
        row["neutron_dose_sv_per_particle"] = sg.neutron_dose
        row["capture_gamma_dose_sv_per_particle"] = sg.secondary_photon_dose
        row["dose_sv_per_particle"] = sg.total_dose
    if problem.strength_per_s is not None:
        row["dose_rate_usv_per_h"] = row["dose_sv_per_particle"] * problem.strength_per_s * SV_PER_S_TO_USV_PER_H
    return row


def _depth_table(problem: Problem) -> list[dict]:
    rows = []
    for k in range(1, len(problem.layers) + 1):
        row = _evaluate(problem, problem.layers[:k])
        row["layer"] = problem.layer_names[k - 1]
        rows.append(row)
    return rows


def _print_dose(problem: Problem, rows: list[dict], out) -> None:
    src = problem.source
    energy = src.energy
    energy_text = f"{energy / 1e6:g} MeV" if isinstance(energy, float) else f"{len(energy)} lines"
    out.write(f"{problem.path}: {src.particle} source, {energy_text}, {problem.strength_note}; geometry "
              f"{problem.geometry}; build-up {problem.buildup!r}\n")
    header = ["r (cm)", "layer", "tau", "transmission", "flux/cm2", "dose Sv"]
    if problem.secondary_gamma:
        header[-1:] = ["neutron Sv", "capture-g Sv", "total Sv"]
    if problem.strength_per_s is not None:
        header.append("uSv/h")
    widths = [8, 22, 9, 12, 11, 11] + [11] * (len(header) - 6)
    out.write("  ".join(h.rjust(w) for h, w in zip(header, widths)) + "\n")
    for row in rows:
        cells = [f"{row['radius_cm']:8.3f}", row["layer"][:22].rjust(22), f"{row['optical_thickness']:9.4f}",
                 f"{row['transmission']:12.4e}", f"{row['flux_per_particle']:11.4e}"]
        if problem.secondary_gamma:
            cells += [f"{row['neutron_dose_sv_per_particle']:11.4e}",
                      f"{row['capture_gamma_dose_sv_per_particle']:11.4e}"]
        cells.append(f"{row['dose_sv_per_particle']:11.4e}")
        if "dose_rate_usv_per_h" in row:
            cells.append(f"{row['dose_rate_usv_per_h']:11.4e}")
        out.write("  ".join(cells) + "\n")
    out.write("(flux and doses per source particle at the outer surface of each layer; Sv per particle x "
              "particles/s x 3.6e9 = uSv/h)\n")


def _dose_rate_with(problem: Problem, index: int, thickness: float) -> float:
    layers = list(problem.layers)
    old = layers[index]
    layers[index] = core.Layer(thickness, old.material)
    return _evaluate(problem, layers)["dose_rate_usv_per_h"]


def solve_thickness(problem: Problem, index: int, target_usv_h: float) -> dict:
    """Thickness (cm) of layer `index` that brings the outer-surface dose rate down to the target.

    Bisection on ln(thickness) over [1e-4, 1e5] cm after bracketing: robust for any monotone
    decrease of the dose rate with thickness, and it never extrapolates.
    """
    lo, hi = 1e-4, 1e5
    f_lo = _dose_rate_with(problem, index, lo)
    if f_lo <= target_usv_h:
        return {"thickness_cm": lo, "dose_rate_usv_per_h": f_lo, "note": "target met with a negligible thickness"}
    t = 1.0
    while t < hi and _dose_rate_with(problem, index, t) > target_usv_h:
        lo, t = t, t * 2.0
    hi = min(t, hi)
    if _dose_rate_with(problem, index, hi) > target_usv_h:
        raise ValueError(f"even {hi:g} cm of layer {index + 1} does not bring the dose rate below {target_usv_h:g} uSv/h")
    for _ in range(200):
        mid = math.sqrt(lo * hi)
        if _dose_rate_with(problem, index, mid) > target_usv_h:
            lo = mid
        else:
            hi = mid
        if hi / lo - 1.0 < 1e-9:
            break
    return {"thickness_cm": hi, "dose_rate_usv_per_h": _dose_rate_with(problem, index, hi)}


def _write_atomically(path: str, write) -> None:
    """Writes through a temporary file in the target directory, so no partial output is ever left."""
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=directory, prefix=".vornel-", suffix=os.path.splitext(path)[1])
    os.close(fd)
    try:
        write(tmp)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _plot(problem: Problem, output: str) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        raise ValueError("plotting needs matplotlib (pip install 'vornel[plot]')")
    total = sum(layer.thickness for layer in problem.layers)
    radii = [total * (i + 1) / 200 for i in range(200)]
    rate_key = "dose_rate_usv_per_h" if problem.strength_per_s is not None else "dose_sv_per_particle"
    values = [_evaluate(problem, _truncated(problem.layers, r))[rate_key] for r in radii]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.semilogy(radii, values, lw=1.8)
    inner = 0.0
    for layer, name in zip(problem.layers, problem.layer_names):
        ax.axvspan(inner, inner + layer.thickness, alpha=0.08 if layer.has_material else 0.0, color="grey")
        ax.text(inner + layer.thickness / 2, 1.0, name, transform=ax.get_xaxis_transform(), ha="center",
                va="bottom", fontsize=8)
        inner += layer.thickness
    ax.set_xlabel("radius from source (cm)")
    ax.set_ylabel("dose rate (uSv/h)" if problem.strength_per_s is not None else "dose per source particle (Sv)")
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    _write_atomically(output, lambda tmp: fig.savefig(tmp, format=Path(output).suffix.lstrip(".") or "png"))
    plt.close(fig)


def _cmd_dose(args, out) -> int:
    problem = load_problem(args.input)
    rows = _depth_table(problem)
    if args.json:
        json.dump({"input": problem.path, "geometry": problem.geometry, "particle": problem.source.particle,
                   "strength_per_s": problem.strength_per_s, "layers": rows}, out, indent=2)
        out.write("\n")
    else:
        _print_dose(problem, rows, out)
    return 0


def _cmd_thickness(args, out) -> int:
    problem = load_problem(args.input)
    if problem.strength_per_s is None:
        raise InputError(args.input, "source", "a dose-rate target needs 'activity_bq' or 'strength'")
    if not 1 <= args.layer <= len(problem.layers):
        raise InputError(args.input, "layers", f"--layer {args.layer} is out of range 1..{len(problem.layers)}")
    if not (args.target_usv_h > 0 and math.isfinite(args.target_usv_h)):
        raise ValueError("--target-usv-h must be a positive number")
    solution = solve_thickness(problem, args.layer - 1, args.target_usv_h)
    if args.json:
        json.dump({"input": problem.path, "layer": args.layer, "target_usv_per_h": args.target_usv_h, **solution},
                  out, indent=2)
        out.write("\n")
    else:
        out.write(f"{problem.path}: layer {args.layer} ({problem.layer_names[args.layer - 1]}) needs "
                  f"{solution['thickness_cm']:.3f} cm for {args.target_usv_h:g} uSv/h at the outer surface "
                  f"(dose rate there {solution['dose_rate_usv_per_h']:.4g} uSv/h)\n")
    return 0


def _cmd_plot(args, out) -> int:
    problem = load_problem(args.input)
    _plot(problem, args.output)
    out.write(f"wrote {args.output}\n")
    return 0


def _concrete_sweep(out) -> None:
    """Co-60-like source (1.1732 and 1.3325 MeV, equal weights, two photons per decay), 1 GBq, 1 m
    from the source, behind 0-100 cm of ordinary concrete (uncollided photons, no build-up)."""
    from vornel import materials

    concrete = materials.get("ordinary concrete")
    source = core.Source("photon", [(1.1732e6, 1.0), (1.3325e6, 1.0)])
    photons_per_s = 1e9 * 2.0
    out.write("Co-60-like source, 1 GBq (2 photons per decay), 100 cm air gap then ordinary concrete "
              "(PNNL-15870, 2.3 g/cm3); geometry AP; uncollided\n")
    out.write(f"{'concrete cm':>11}  {'transmission':>12}  {'flux/cm2':>11}  {'dose Sv':>11}  {'uSv/h':>11}\n")
    for t in range(0, 101, 10):
        layers = [core.Layer(100.0)] + ([core.Layer(float(t), concrete)] if t else [])
        r = core.calculate_dose(layers, source, "AP")
        out.write(f"{t:11d}  {r.transmission_fraction:12.4e}  {r.flux:11.4e}  {r.dose:11.4e}  "
                  f"{r.dose * photons_per_s * SV_PER_S_TO_USV_PER_H:11.4e}\n")
    out.write("(flux and dose per source photon at the outer surface)\n")


def _cmd_demo(args, out) -> int:
    """The examples shipped with the package: a Co-60 source behind concrete and a 14.1 MeV neutron shield."""
    co60 = str(EXAMPLES / "co60_concrete.toml")
    neutron = str(EXAMPLES / "neutron_14mev_shield.toml")
    _concrete_sweep(out)
    out.write("\n")
    _cmd_dose(argparse.Namespace(input=co60, json=False), out)
    out.write("\n")
    _cmd_thickness(argparse.Namespace(input=co60, layer=2, target_usv_h=1.0, json=False), out)
    out.write("\n")
    _cmd_dose(argparse.Namespace(input=neutron, json=False), out)
    return 0


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="vornel", description="Point-kernel radiation-shielding calculations.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("dose", help="dose, flux and transmission at each layer's outer surface")
    p.add_argument("input")
    p.add_argument("--json", action="store_true", help="machine-readable output")
    p.set_defaults(run=_cmd_dose)
    p = sub.add_parser("thickness", help="thickness of one layer for a target dose rate")
    p.add_argument("input")
    p.add_argument("--target-usv-h", type=float, required=True, help="dose-rate target at the outer surface (uSv/h)")
    p.add_argument("--layer", type=int, required=True, help="layer to size (1 = innermost)")
    p.add_argument("--json", action="store_true")
    p.set_defaults(run=_cmd_thickness)
    p = sub.add_parser("plot", help="plot the dose rate against depth")
    p.add_argument("input")
    p.add_argument("-o", "--output", required=True)
    p.set_defaults(run=_cmd_plot)
    p = sub.add_parser("demo", help="run the bundled examples")
    p.set_defaults(run=_cmd_demo)
    return parser


def main(argv: list[str] | None = None) -> int:
    args = build_parser().parse_args(argv)
    try:
        return args.run(args, sys.stdout)
    except InputError as exc:
        sys.stderr.write(f"vornel: error: {exc}\n")
        return 2
    except ValueError as exc:
        where = getattr(args, "input", None)
        sys.stderr.write(f"vornel: error: {where + ': ' if where else ''}{exc}\n")
        return 2
    except OSError as exc:
        sys.stderr.write(f"vornel: error: {exc.filename or ''}: {exc.strerror or exc}\n")
        return 2
