#!/usr/bin/env python3
"""Checks the committed neutron totals against each source read with an independent reader.

Above the resonance region the total cross section of an ENDF-6 evaluation is its MF3 MT1 as
tabulated, so every row must reproduce it there: the row went through NJOY (reconstruction,
Doppler broadening), thinning and the lookup's log-log rule; the reference is read with the PyPI
`endf` parser and interpolated with the evaluation's own laws. OpenMC HDF5 rows are compared with
OpenMC's own reader (`openmc.data.IncidentNeutron`, MT1 summed by OpenMC), CSV rows with the file
read by numpy. The result replaces the self-check section of data/neutron_tables_report.md.

Run with the generator's tools (tools/requirements-neutron.txt); gen_neutron_data.py runs it after
writing the tables.
"""
from __future__ import annotations

import argparse
import sys
import warnings
from multiprocessing import Pool
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

from neutron_data.sources import Source, discover  # noqa: E402
from tablegen.series import interpolate_rule, read_table  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
ENERGY_EV = 14.1e6
TOLERANCE = 0.005
BEGIN, END = "<!-- begin self-check -->", "<!-- end self-check -->"


def _present(values: dict[int, float], mt: int) -> bool:
    from openmc.data import SUM_RULES

    return mt in values or any(_present(values, c) for c in SUM_RULES.get(mt, ()))


def _summed(values: dict[int, float], mt: int) -> float:
    """MT as the sum of its partial reactions wherever the evaluation gives any (the ENDF-6 redundancy
    rules, as NJOY and OpenMC apply them); the tabulated value otherwise."""
    from openmc.data import SUM_RULES

    parts = [c for c in SUM_RULES.get(mt, ()) if _present(values, c)]
    return sum(_summed(values, c) for c in parts) if parts else values.get(mt, 0.0)


def _endf_total(path: Path, energy: float) -> tuple[float, float]:
    """MF3 MT1 at `energy`, and the sum of the partial reactions there."""
    import endf

    material = endf.get_materials(str(path))[0]
    values = {mt: float(data["sigma"](energy)) for (mf, mt), data in material.section_data.items()
              if mf == 3 and "sigma" in data}
    return values[1], _summed({mt: v for mt, v in values.items() if mt != 1}, 1)


def _openmc_total(path: Path, energy: float) -> tuple[float, None]:
    import openmc.data

    nuclide = openmc.data.IncidentNeutron.from_hdf5(str(path))
    temperature = sorted(nuclide.temperatures)[0]
    return float(nuclide[1].xs[temperature](energy)), None


def _csv_total(path: Path, energy: float) -> tuple[float, None]:
    table = np.loadtxt(path, delimiter=",", skiprows=2)
    return float(np.interp(energy, table[:, 0], table[:, 1])), None


READERS = {"endf6": ("`endf` MF3 MT1", _endf_total), "pendf": ("`endf` MF3 MT1", _endf_total),
           "openmc-hdf5": ("OpenMC MT1", _openmc_total), "csv": ("CSV total (numpy)", _csv_total)}


def _check(job: tuple[str, Source, list[float], list[float], float]) -> dict:
    name, src, grid, values, energy = job
    warnings.filterwarnings("ignore", message="MF=.*ignored")  # sections the reader skips; MF3 is read
    reader_name, reader = READERS[src.format]
    out = {"nuclide": name, "format": src.format, "reader": reader_name, "library": src.library}
    ours = interpolate_rule(grid, values, energy)
    if ours is None:
        return out | {"status": f"row ends at {grid[-1]:g} eV"}
    try:
        reference, partials = reader(src.path, energy)
    except Exception as exc:  # noqa: BLE001 - a reader failure is reported, not fatal
        return out | {"status": f"reader failed: {type(exc).__name__}: {exc}"}
    out |= {"ours": ours, "reference": reference, "diff": _relative(ours, reference)}
    if partials is not None:
        out |= {"partials": partials, "partials_diff": _relative(ours, partials)}
    return out


def _relative(value: float, reference: float) -> float:
    return value / reference - 1.0 if reference else float("inf")


def verdict(r: dict) -> str:
    """Classifies a result: "agrees" with the tabulated total; "partials" where the evaluation's MT1 is not the sum of its own
    partial reactions and the row follows the sum (NJOY's RECONR rebuilds MT1 so, and transport codes use
    that total); "fails" otherwise."""
    if "diff" not in r:
        return "unchecked"
    if abs(r["diff"]) <= TOLERANCE:
        return "agrees"
    if "partials" in r and abs(r["partials_diff"]) <= TOLERANCE:
        return "partials"
    return "fails"


def run(data_dir: Path, nuclear_data: Path, workdir: Path, jobs: int, energy: float = ENERGY_EV,
        sources: dict[str, Source] | None = None) -> list[dict]:
    rows = read_table(data_dir, "neutron_xs")
    if sources is None:
        sources, _ = discover(nuclear_data, workdir)
    missing = sorted(set(rows) - set(sources))
    if missing:
        raise SystemExit(f"rows without a source in {nuclear_data}: {', '.join(missing)}")
    work = [(n, sources[n], grid, values, energy) for n, (grid, values) in rows.items()]
    with Pool(jobs) as pool:
        results = pool.map(_check, work, chunksize=4)
    return sorted(results, key=lambda r: r["nuclide"].encode())


def _row(r: dict) -> str:
    partials = f"{r['partials']:.6g}" if "partials" in r else "-"
    return (f"| {r['nuclide']} | {r['library']} | {r['ours']:.6g} | {r['reference']:.6g} | {100 * r['diff']:+.3f} % | "
            f"{partials} |")


def section(results: list[dict], energy: float = ENERGY_EV) -> str:
    groups: dict[str, list[dict]] = {}
    for r in results:
        groups.setdefault(verdict(r), []).append(r)
    checked = [r for r in results if "diff" in r]
    agrees = groups.get("agrees", [])
    worst = max(agrees, key=lambda r: abs(r["diff"]))
    header = ["| nuclide | library | table (b) | MT1 (b) | difference | sum of partials (b) |", "|---|---|---|---|---|---|"]
    out = [BEGIN, f"## Self-check at {energy / 1e6:g} MeV against an independent reader", "",
           f"Every row evaluated with the lookup's rule at {energy:g} eV, against the source's total read "
           "independently of the generator: ENDF-6 and PENDF tapes with the PyPI `endf` parser (MF3 MT1, "
           "interpolated with the evaluation's own laws), OpenMC HDF5 libraries with OpenMC's reader "
           f"(MT1 as OpenMC sums it), CSV tables with numpy. Tolerance {100 * TOLERANCE:g} %.", "",
           f"- Rows checked: {len(checked)} of {len(results)}.",
           f"- Within the tolerance of the tabulated total: {len(agrees)}; largest difference among them "
           f"{100 * worst['diff']:+.3f} % ({worst['nuclide']}).",
           f"- Evaluations whose MT1 is not the sum of their own partial reactions at this energy: "
           f"{len(groups.get('partials', []))}. Their rows follow the sum of the partials within the tolerance: "
           "NJOY RECONR rebuilds MT1 from the partials, and transport codes processed with NJOY use that total. "
           "Which of the two is right differs between evaluations (a partial counted twice, or MT1 leaving "
           "reactions out); the table keeps the standard processing.",
           f"- Outside both: {len(groups.get('fails', []))}.", "",
           "| reader | rows | largest difference (row) | mean abs. difference |", "|---|---|---|---|"]
    by_reader: dict[str, list[dict]] = {}
    for r in agrees:
        by_reader.setdefault(r["reader"], []).append(r)
    for reader, group in sorted(by_reader.items()):
        w = max(group, key=lambda r: abs(r["diff"]))
        mean = sum(abs(r["diff"]) for r in group) / len(group)
        out.append(f"| {reader} | {len(group)} | {100 * w['diff']:+.3f} % ({w['nuclide']}) | {100 * mean:.4f} % |")
    for key, title in (("partials", "MT1 differs from the sum of the partials"), ("fails", "Outside the tolerance")):
        if groups.get(key):
            out += ["", f"{title}:", ""] + header + [_row(r) for r in groups[key]]
    if groups.get("unchecked"):
        out += ["", "Not checked:", ""] + [f"- {r['nuclide']}: {r['status']}" for r in groups["unchecked"]]
    out.append(END)
    return "\n".join(out)


def update_report(report: Path, text: str) -> None:
    """Replaces the self-check section of the generator report (appends it the first time)."""
    body = report.read_text()
    if BEGIN in body and END in body:
        head, rest = body.split(BEGIN, 1)
        body = head + text + rest.split(END, 1)[1]
    else:
        body = body.rstrip("\n") + "\n\n" + text + "\n"
    report.write_text(body)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--nuclear-data", type=Path, default=ROOT.parent / "shared" / "nuclear-data")
    ap.add_argument("--workdir", type=Path, default=Path("/tmp/vornel-neutron-data"))
    ap.add_argument("--data-dir", type=Path, default=ROOT / "data")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args(argv)
    return check_and_report(args.data_dir, args.nuclear_data, args.workdir, args.jobs)


def check_and_report(data_dir: Path, nuclear_data: Path, workdir: Path, jobs: int,
                     sources: dict[str, Source] | None = None) -> int:
    """Runs the check on the written table, records it in the report; 0 when every row passes."""
    results = run(data_dir, nuclear_data, workdir, jobs, sources=sources)
    text = section(results)
    update_report(data_dir / "neutron_tables_report.md", text)
    print(text)
    return 0 if all(verdict(r) in ("agrees", "partials") for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
