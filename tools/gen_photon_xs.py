#!/usr/bin/env python3
"""Generates the photon cross-section table (data/photon_xs.*) from ENDF/B-VIII.1 photo-atomic data.

One row per element Z = 1..100, named by symbol: the total cross section per atom (MF23/MT501,
barn), 1 eV to 1e11 eV. Absorption edges are tabulated as an energy listed twice (value before
and after the edge), which the lookup reads as a step.

The evaluation tabulates about twenty times more points than the lookup's log-log rule needs, so
each row is thinned: every edge (both points of a step) and both ends stay, and a point is
dropped only while the log-log interpolation of the kept neighbours reproduces every dropped
original point within THIN_TOLERANCE (relative).

Checks reported in the provenance section:
- MT501 against the sum of its partials (MT502 + MT504 + MT516 + MT522) on the MT501 grid;
- the thinned row against every original point (the tolerance above);
- the thinned row, read with the lookup's log-log rule, against the evaluation's own interpolation
  law (lin-lin) at the midpoint of every original interval;
- a few published mass attenuation coefficients (NIST XCOM).
"""

from __future__ import annotations

import argparse
import datetime
import math
import re
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

from tablegen import endf  # noqa: E402
from tablegen.archive import iter_text_members, sha256_of  # noqa: E402
from tablegen.elements import SYMBOLS  # noqa: E402
from tablegen.paths import add_path_arguments  # noqa: E402
from tablegen.provenance import update_section  # noqa: E402
from tablegen.series import SeriesTable, interpolate_rule, read_table  # noqa: E402

ARCHIVE = "endfb-viii.1-photoat.tar.xz"
TOTAL = 501
# Coherent, incoherent, pair production (nuclear + electron field), photoionisation.
PARTIALS = (502, 504, 516, 522)
AVOGADRO = 6.02214076e23
# Largest relative error of the thinned row at any dropped original point.
THIN_TOLERANCE = 1e-3
BARN = 1e-24

# Mass attenuation coefficients with coherent scattering (cm^2/g) from NIST XCOM as tabulated
# by Hubbell & Seltzer (NISTIR 5632), with the standard atomic weights used there.
XCOM_REFERENCES = (
    # (label, {symbol: atoms per formula unit}, energy eV, mu/rho cm^2/g)
    ("H", {"H": 1}, 1e5, 2.944e-01),
    ("H", {"H": 1}, 1e6, 1.263e-01),
    ("H", {"H": 1}, 1e7, 3.254e-02),
    ("C", {"C": 1}, 1e6, 6.361e-02),
    ("O", {"O": 1}, 1e6, 6.372e-02),
    ("Al", {"Al": 1}, 1e6, 6.146e-02),
    ("Fe", {"Fe": 1}, 1e5, 3.717e-01),
    ("Fe", {"Fe": 1}, 1e6, 5.995e-02),
    ("Fe", {"Fe": 1}, 1e7, 2.994e-02),
    ("Pb", {"Pb": 1}, 1e5, 5.549e00),
    ("Pb", {"Pb": 1}, 5e5, 1.614e-01),
    ("Pb", {"Pb": 1}, 1e6, 7.102e-02),
    ("Pb", {"Pb": 1}, 1e7, 4.972e-02),
    ("water", {"H": 2, "O": 1}, 1e6, 7.072e-02),
)
STANDARD_ATOMIC_WEIGHTS = {"H": 1.00794, "C": 12.0107, "O": 15.9994, "Al": 26.9815386, "Fe": 55.845, "Pb": 207.2}

MEMBER_NAME = re.compile(r"photoat-(\d{3})_([A-Za-z]+)_000\.endf$")


@dataclass
class Worst:
    """The largest relative deviation seen, and where."""

    value: float = 0.0
    where: str = ""

    def update(self, value: float, where: str) -> None:
        if value > self.value:
            self.value, self.where = value, where


def read_evaluations(archive: Path) -> tuple[dict[int, dict], str]:
    """Parses MF23 of every member; returns {Z: {MT: Tab1}} and the release line of MF1."""
    evaluations: dict[int, dict] = {}
    releases: set[str] = set()
    for member, text in iter_text_members(archive, ".endf"):
        match = MEMBER_NAME.match(member)
        if not match:
            raise ValueError(f"unexpected member {member}")
        z = int(match.group(1))
        if SYMBOLS[z] != match.group(2):
            raise ValueError(f"{member}: symbol does not match Z = {z}")
        sections = endf.sections(text)
        evaluations[z] = {mt: endf.read_cross_section(lines) for (mf, mt), lines in sections.items() if mf == 23}
        # The second descriptive line of MF1/MT451 names the release, e.g.
        # "NDS-IAEA-225 DIST-AUG24 REV1-NOV23 20240830"; it is the same in every file.
        releases.add(" ".join(sections[(1, 451)][5][0:66].split()))
    if len(releases) != 1:
        raise ValueError(f"mixed releases in {archive.name}: {sorted(releases)}")
    return evaluations, releases.pop()


def partial_at(tab: endf.Tab1, e: float, before_step: bool) -> float:
    """A partial cross section at e; zero below its threshold."""
    if e < tab.x[0]:
        return 0.0
    return endf.interpolate_endf(tab, e, before_step)


def check_partial_sum(symbol: str, tabs: dict, worst: Worst) -> None:
    total = tabs[TOTAL]
    for i, (e, sigma) in enumerate(zip(total.x, total.y)):
        before_step = i + 1 < len(total.x) and total.x[i + 1] == e
        summed = sum(partial_at(tabs[mt], e, before_step) for mt in PARTIALS)
        worst.update(abs(summed - sigma) / sigma, f"{symbol} at {e:g} eV")


def _span_ok(lx: np.ndarray, ly: np.ndarray, i: int, j: int, tol: float) -> bool:
    """Whether log-log interpolation from point i to point j reproduces every point between them."""
    if j - i < 2:
        return True
    t = (lx[i + 1 : j] - lx[i]) / (lx[j] - lx[i])
    approx = ly[i] + (ly[j] - ly[i]) * t
    return bool(np.all(np.abs(np.expm1(approx - ly[i + 1 : j])) <= tol))


def _thin_segment(lx: np.ndarray, ly: np.ndarray, tol: float) -> list[int]:
    """Kept indices of one edge-free segment (both ends kept): from each kept point, the farthest
    next point found by doubling the span, then bisecting between the last good and first bad one."""
    n = len(lx)
    kept = [0]
    i, stride = 0, 2
    while i < n - 1:
        good, bad = i + 1, n
        trial = min(i + stride, n - 1)
        while trial > good:
            if not _span_ok(lx, ly, i, trial, tol):
                bad = trial
                break
            good = trial
            trial = min(i + 2 * (trial - i), n - 1)
        while bad - good > 1:
            mid = (good + bad) // 2
            if _span_ok(lx, ly, i, mid, tol):
                good = mid
            else:
                bad = mid
        kept.append(good)
        stride = max(2, good - i)
        i = good
    return kept


def thin_row(x: list[float], y: list[float], tol: float) -> tuple[list[float], list[float]]:
    """The row with every point dropped that log-log interpolation of the rest reproduces within tol.

    The grid is cut at each step (energy listed twice) into edge-free segments whose ends are kept,
    so every edge survives exactly and no interpolation spans one.
    """
    lx, ly = np.log(np.asarray(x)), np.log(np.asarray(y))
    cuts = [k + 1 for k in range(len(x) - 1) if x[k] == x[k + 1]]
    kept: list[int] = []
    for start, stop in zip([0, *cuts], [*cuts, len(x)]):
        kept += [start + k for k in _thin_segment(lx[start:stop], ly[start:stop], tol)]
    return [x[k] for k in kept], [y[k] for k in kept]


def check_thinned(symbol: str, original: endf.Tab1, grid: list[float], values: list[float], worst: Worst) -> None:
    """Every original point against the thinned row read with the lookup's rule; edges exactly."""
    steps = {(e, before, after) for e, e2, before, after in zip(original.x, original.x[1:], original.y, original.y[1:]) if e == e2}
    kept_steps = {(e, before, after) for e, e2, before, after in zip(grid, grid[1:], values, values[1:]) if e == e2}
    if steps != kept_steps:
        raise SystemExit(f"{symbol}: thinning changed the absorption edges")
    if (grid[0], values[0], grid[-1], values[-1]) != (original.x[0], original.y[0], original.x[-1], original.y[-1]):
        raise SystemExit(f"{symbol}: thinning moved an end of the row")
    for k, (e, sigma) in enumerate(zip(original.x, original.y)):
        if k + 1 < len(original.x) and original.x[k + 1] == e:
            continue  # the value before an edge, kept exactly (checked above)
        worst.update(abs(interpolate_rule(grid, values, e) / sigma - 1), f"{symbol} at {e:g} eV")
    if worst.value > THIN_TOLERANCE * (1 + 1e-9):
        raise SystemExit(f"{symbol}: thinned row misses an original point by {worst.value:.3e}")


# Below about 1 keV the tabulation is sparse next to the outer-shell edges and the two laws
# part noticeably; shielding energies lie well above, so the deviation is reported per band.
RULE_BANDS = ((1.0, 1e3), (1e3, 1e4), (1e4, 1e11))


def check_interpolation_rule(
    symbol: str, total: endf.Tab1, grid: list[float], values: list[float], worst: dict[tuple[float, float], Worst]
) -> None:
    """The thinned row, read with the lookup's rule, against the evaluation's own law."""
    for i in range(len(total.x) - 1):
        x0, x1 = total.x[i], total.x[i + 1]
        if x1 == x0:
            continue
        mid = 0.5 * (x0 + x1)
        own = endf.interpolate_endf(total, mid)
        rule = interpolate_rule(grid, values, mid)
        band = next(b for b in RULE_BANDS if b[0] <= mid < b[1])
        worst[band].update(abs(rule - own) / own, f"{symbol} at {mid:g} eV")


def xcom_comparison(rows: dict[str, tuple[list[float], list[float]]]) -> list[str]:
    lines = [
        "| material | energy (eV) | XCOM mu/rho (cm2/g) | table mu/rho (cm2/g) | deviation |",
        "|---|---|---|---|---|",
    ]
    for label, formula, energy, reference in XCOM_REFERENCES:
        barn_per_unit = sum(n * interpolate_rule(*rows[s], energy) for s, n in formula.items())
        grams_per_unit = sum(n * STANDARD_ATOMIC_WEIGHTS[s] for s, n in formula.items()) / AVOGADRO
        mu_rho = barn_per_unit * BARN / grams_per_unit
        lines.append(f"| {label} | {energy:g} | {reference:.4g} | {mu_rho:.4g} | {100 * (mu_rho / reference - 1):+.2f}% |")
    return lines


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_path_arguments(parser)
    args = parser.parse_args()
    archive = args.shared / "nuclear-data" / ARCHIVE

    evaluations, library = read_evaluations(archive)
    if sorted(evaluations) != list(range(1, 101)):
        raise SystemExit(f"expected Z = 1..100, found {sorted(evaluations)}")

    table = SeriesTable("photon_xs")
    sum_worst, thin_worst, rule_worst = Worst(), Worst(), {band: Worst() for band in RULE_BANDS}
    counts, original_points, steps, rows = [], 0, 0, {}
    for z, tabs in sorted(evaluations.items()):
        symbol, total = SYMBOLS[z], tabs[TOTAL]
        if total.x[0] != 1.0 or total.x[-1] != 1e11:
            raise SystemExit(f"{symbol}: grid spans {total.x[0]}..{total.x[-1]} eV")
        if min(total.y) <= 0:
            raise SystemExit(f"{symbol}: non-positive total cross section")
        grid, values = thin_row(total.x, total.y, THIN_TOLERANCE)
        table.add_row(symbol, grid, values)
        rows[symbol] = (grid, values)
        check_partial_sum(symbol, tabs, sum_worst)
        check_thinned(symbol, total, grid, values, thin_worst)
        check_interpolation_rule(symbol, total, grid, values, rule_worst)
        counts.append((len(grid), symbol))
        original_points += len(total.x)
        steps += sum(1 for a, b in zip(grid, grid[1:]) if a == b)
    sizes = table.write(args.data)

    written = read_table(args.data, "photon_xs")
    if written != rows:
        raise SystemExit("photon_xs: table does not read back")

    laws = sorted({law for tabs in evaluations.values() for law in tabs[TOTAL].laws})
    report = [
        "## photon_xs (photon_xs.bin, photon_xs.rows.inc)",
        "",
        f"- Source: ENDF/B-VIII.1 photo-atomic sublibrary (`{ARCHIVE}`, sha256 {sha256_of(archive)}); "
        f"release line of MF1/MT451: \"{library}\"; evaluation EPICS2023 (D.E. Cullen et al.).",
        "- Content: MF23/MT501 total cross section per atom (barn), Z = 1..100, rows named by element "
        "symbol; energies in eV as tabulated (1 eV to 1e11 eV), no point added or changed.",
        f"- Thinning: both ends and both points of every absorption edge kept; any other point dropped while "
        f"the log-log interpolation of the kept neighbours reproduces every dropped point within "
        f"{100 * THIN_TOLERANCE:g} % (relative). Kept {sum(n for n, _ in counts)} of {original_points} points "
        f"({100 * sum(n for n, _ in counts) / original_points:.1f} %); worst error at a dropped point "
        f"{thin_worst.value:.3e} ({thin_worst.where}).",
        f"- Generator: tools/gen_photon_xs.py, run {datetime.date.today().isoformat()}.",
        f"- Size: {sizes['rows']} rows, {sum(n for n, _ in counts)} points "
        f"({min(counts)[0]} for {min(counts)[1]} to {max(counts)[0]} for {max(counts)[1]}), "
        f"{steps} absorption edges kept as steps (energy listed twice), {sizes['bytes']} bytes.",
        "",
        "Checks:",
        f"- MT501 against MT502 + MT504 + MT516 + MT522 at every MT501 point (partials with their own "
        f"interpolation law, zero below threshold): max relative deviation {sum_worst.value:.2e} ({sum_worst.where}).",
        f"- The evaluation's interpolation law is ENDF INT = {', '.join(map(str, laws))} (2 = lin-lin); the lookup "
        "interpolates log-log. The partials are lin-lin too, so the lin-lin total is also their sum between grid "
        "points. Largest relative difference of the thinned row (log-log) from the evaluation (lin-lin) at the "
        "midpoints of the original intervals, per energy band: "
        + "; ".join(f"{lo:g}-{hi:g} eV: {w.value:.2e} ({w.where})" for (lo, hi), w in rule_worst.items())
        + ".",
        "- At 1 MeV: "
        + ", ".join(
            f"{SYMBOLS[z]} {interpolate_rule(*written[SYMBOLS[z]], 1e6):.4f} b (coherent MT502 "
            f"{endf.interpolate_endf(evaluations[z][502], 1e6):.4f} b)"
            for z in (1, 26, 82)
        )
        + ".",
        "- Every row: grid non-decreasing, starts at 1 eV, ends at 1e11 eV, no step at the last point, "
        "all values > 0, every edge of the evaluation present with its two values; the written files read "
        "back bit for bit.",
        "- Independent reference: mass attenuation coefficients from NIST XCOM (Hubbell & Seltzer, NISTIR 5632), "
        "converted with standard atomic weights; the table interpolated with the lookup's rule:",
        "",
        *xcom_comparison(written),
        "",
        "Citation: D.A. Brown et al., Nuclear Data Sheets 148 (2018) 1-142, and the ENDF/B-VIII.1 release paper.",
    ]
    update_section(args.data, "photon_xs", "\n".join(report))
    print("\n".join(report))


if __name__ == "__main__":
    main()
