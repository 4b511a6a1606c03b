#!/usr/bin/env python3
"""Generates the neutron total cross-section table and the neutron-induced photon-production table.

Inputs: every *neutrons*.tar.xz in the nuclear-data folder (ENDF/B-VIII.1 first, the others only for
evaluations it lacks). Outputs in data/: neutron_xs.{bin,rows.inc}, capture_gamma.{bin,*.inc},
neutron_tables_report.md (ending with the self-check of tools/neutron_selfcheck.py); and
python/vornel/_provenance.py. Run with the pinned tools in tools/requirements-neutron.txt (NJOY comes
from the PyPI package `njoy`).
"""
from __future__ import annotations

import argparse
import hashlib
import pickle
import sys
import time
from multiprocessing import Pool
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from neutron_data import report  # noqa: E402
from neutron_data.process import process  # noqa: E402
from neutron_data.sources import discover  # noqa: E402
from neutron_data.tables import write_capture_table, write_provenance_module, write_series_table  # noqa: E402
from neutron_selfcheck import check_and_report  # noqa: E402
from tablegen.provenance import update_section  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent


def _code_version() -> str:
    """Hash of the generator's own code: cached per-nuclide results are reused only while it is unchanged."""
    h = hashlib.sha1()
    for path in sorted((ROOT / "tools" / "neutron_data").glob("*.py")):
        h.update(path.read_bytes())
    return h.hexdigest()[:12]


def _run(job):
    src, workdir, version = job
    cache = workdir / "results" / f"{src.nuclide}.{src.path.stat().st_size}.{version}.pkl"
    if cache.exists():
        return pickle.loads(cache.read_bytes())
    started = time.time()
    result = process(src, workdir)
    result["seconds"] = time.time() - started
    if "error" not in result:
        cache.parent.mkdir(parents=True, exist_ok=True)
        cache.write_bytes(pickle.dumps(result))
    return result


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--nuclear-data", type=Path, default=ROOT.parent / "shared" / "nuclear-data")
    ap.add_argument("--workdir", type=Path, default=Path("/tmp/vornel-neutron-data"),
                    help="scratch folder for extracted archives and cached reconstructions")
    ap.add_argument("--data-dir", type=Path, default=ROOT / "data")
    ap.add_argument("--provenance-module", type=Path, default=ROOT / "python" / "vornel" / "_provenance.py")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", nargs="*", help="process just these nuclides (no tables are written)")
    args = ap.parse_args(argv)

    args.workdir.mkdir(parents=True, exist_ok=True)
    sources, source_notes = discover(args.nuclear_data, args.workdir)
    names = args.only or list(sources)
    version = _code_version()
    jobs = sorted(((sources[n], args.workdir, version) for n in names), key=lambda j: -j[0].path.stat().st_size)
    results = {}
    with Pool(args.jobs) as pool:
        for r in pool.imap_unordered(_run, jobs):
            results[r["nuclide"]] = r
            status = "FAILED" if "error" in r else f"{r['provenance']['points']} points"
            print(f"{r['nuclide']:>10}  {r['seconds']:7.1f} s  {status}", flush=True)
    failed = {n: r for n, r in results.items() if "error" in r}
    for n, r in failed.items():
        print(f"--- {n}\n{r['error']}", file=sys.stderr)
    if args.only:
        return 1 if failed else 0
    if failed:
        print(f"{len(failed)} evaluations failed; tables not written", file=sys.stderr)
        return 1

    rows = {n: (r["grid"], r["values"]) for n, r in results.items()}
    xs_bytes = write_series_table(args.data_dir, "neutron_xs", rows)
    records = {n: r["record"] for n, r in results.items() if r["record"] is not None}
    cap_bytes, counts = write_capture_table(args.data_dir, records)
    provenance = {n: r["provenance"] for n, r in results.items()}
    write_provenance_module(args.provenance_module, provenance)
    summary = report.write(args.data_dir / "neutron_tables_report.md", args.nuclear_data, results, source_notes,
                           xs_bytes, cap_bytes, counts)
    update_section(args.data_dir, "neutron_xs", summary["neutron_xs"])
    update_section(args.data_dir, "capture_gamma", summary["capture_gamma"])
    print(f"neutron_xs: {len(rows)} rows, {sum(len(g) for g, _ in rows.values())} points, {xs_bytes} bytes")
    print(f"capture_gamma: {counts}, {cap_bytes} bytes")
    # Last: the written rows against every source read with independent readers (recorded in the report).
    if check_and_report(args.data_dir, args.nuclear_data, args.workdir, args.jobs, sources):
        print("self-check failed: see the report", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
