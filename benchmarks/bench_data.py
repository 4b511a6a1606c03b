"""Compiled data: lookup cost, import cost, resident memory and size of the extensions.

    .venv/bin/python benchmarks/bench_data.py [--no-cpp] [--imports N]

1. ns per photon and neutron cross-section lookup on the largest rows (and the smallest, for
   comparison): in C++ (benchmarks/bench_data_lookups.cpp, built in Release under build/bench-cpp
   against the core library), and per call from Python through vornel.data.
2. `import vornel_core` against importing a trivial C extension of the standard library (`_bisect`),
   each in a fresh interpreter, interleaved in one run; the ratio of the medians (goal: <= 3), with
   the interpreter's pending young-generation collection done first ("settled") and as started ("raw").
3. Resident memory of a fresh interpreter before and after `import vornel_core`, and after lookups
   on every photon row, against the embedded data's size (goal: growth after import <= data size).
4. Sizes: embedded tables, built extensions.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import statistics
import subprocess
import sys

from _common import ROOT, best_seconds, build_release

DATA = ROOT / "data"
TRIVIAL_EXTENSION = "_bisect"


def build_and_run_cpp() -> str:
    build = build_release("vornel_corelib")
    exe = build / "bench_data_lookups"
    subprocess.run(["g++", "-std=c++2b", "-O2", "-DNDEBUG", f"-I{ROOT / 'src' / 'core'}", f"-I{DATA}",
                    str(ROOT / "benchmarks" / "bench_data_lookups.cpp"), str(build / "libvornel_corelib.a"),
                    "-o", str(exe)], check=True)
    return subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout


def python_call_cost() -> list[str]:
    from vornel import data

    lines = []
    for label, call in (
        ("photon_cross_section('Pb', 1e6)", lambda: data.photon_cross_section("Pb", 1e6)),
        ("neutron_cross_section('Fe56', 1e6)", lambda: data.neutron_cross_section("Fe56", 1e6)),
        ("atomic_mass('Fe56')", lambda: data.atomic_mass("Fe56")),
        ("mass_attenuation('H2O', 1e6)", lambda: data.mass_attenuation("H2O", 1e6)),
    ):
        best = best_seconds(call)
        lines.append(f"  vornel.data.{label}: {best * 1e9:.0f} ns per call")
    return lines


# A fresh interpreter starts with about 1,960 objects in the young generation, a few dozen short of the
# collection threshold (2,000): the first import that allocates more than that pays for collecting them
# all (about 0.2 ms here; `import _json` pays it too, `import _bisect` does not). "settled" collects them
# before the timer, so both imports are measured on their own work; "raw" is the first import as is.
IMPORT_PROBE = """
{settle}
import time
t = time.perf_counter()
import {module}
print(time.perf_counter() - t)
"""
SETTLE = {"raw": "", "settled": "import gc; gc.collect()"}


def import_seconds(module: str, mode: str = "settled") -> float:
    out = subprocess.run([sys.executable, "-c", IMPORT_PROBE.format(module=module, settle=SETTLE[mode])],
                         check=True, capture_output=True, text=True)
    return float(out.stdout)


def import_cost(rounds: int) -> list[str]:
    modules = ("vornel_core", "vornel._lookup", TRIVIAL_EXTENSION)
    lines = []
    for mode in ("settled", "raw"):
        for module in modules:  # warm the page cache
            import_seconds(module, mode)
        times = {m: [] for m in modules}
        for _ in range(rounds):  # interleaved, so drifts of the machine hit every module alike
            for module in modules:
                times[module].append(import_seconds(module, mode))
        median = {m: statistics.median(t) for m, t in times.items()}
        lines.append(f"  {mode} (young generation {'collected before the timer' if SETTLE[mode] else 'as started'}):")
        lines += [f"    import {m}: median {median[m] * 1e6:.0f} us over {rounds} fresh interpreters" for m in modules]
        lines[-2] += " (imports the vornel package, vornel_core included)"
        goal = " (goal <= 3)" if mode == "settled" else ""
        lines.append(f"    ratio vornel_core / {TRIVIAL_EXTENSION}: "
                     f"{median['vornel_core'] / median[TRIVIAL_EXTENSION]:.2f}{goal}")
        lines.append(f"    ratio vornel._lookup / {TRIVIAL_EXTENSION}: "
                     f"{median['vornel._lookup'] / median[TRIVIAL_EXTENSION]:.2f}")
    return lines


RSS_PROBE = """
import json
def status():
    fields = {}
    for line in open("/proc/self/status"):
        key, _, value = line.partition(":")
        if key in ("VmRSS", "RssAnon", "RssFile"):
            fields[key] = int(value.split()[0]) * 1024
    return fields
before = status()
import vornel_core
after_import = status()
from vornel import data
after_lookup_module = status()
symbols = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br "
           "Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er "
           "Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm").split()
for s in symbols:
    for e in (1e4, 1e5, 1e6, 1e7, 1e8, 1e9):
        data.photon_cross_section(s, e)
after_photon_lookups = status()
print(json.dumps({"before": before, "after_import": after_import, "after_lookup_module": after_lookup_module,
                  "after_photon_lookups": after_photon_lookups}))
"""


def megabytes(n: int) -> str:
    return f"{n / 1e6:.2f} MB"


def embedded_data_bytes() -> int:
    return sum(p.stat().st_size for p in DATA.glob("*.bin"))


def resident_memory() -> list[str]:
    out = subprocess.run([sys.executable, "-c", RSS_PROBE], check=True, capture_output=True, text=True)
    s = json.loads(out.stdout)
    base = s["before"]
    lines = []
    for stage in ("after_import", "after_lookup_module", "after_photon_lookups"):
        d = {k: s[stage][k] - base[k] for k in base}
        lines.append(f"  {stage.replace('_', ' ')}: RSS +{megabytes(d['VmRSS'])} "
                     f"(anonymous +{megabytes(d['RssAnon'])}, file-backed +{megabytes(d['RssFile'])})")
    growth = s["after_import"]["VmRSS"] - base["VmRSS"]
    lines.append(f"  growth after import / embedded data: {growth / embedded_data_bytes():.3f} (goal <= 1)")
    return lines


def sizes() -> list[str]:
    import vornel._lookup
    import vornel_core

    lines = [f"  embedded tables (data/*.bin): {megabytes(embedded_data_bytes())}"]
    lines += [f"    {p.name}: {megabytes(p.stat().st_size)}" for p in sorted(DATA.glob("*.bin"))]
    total = 0
    for module in (vornel_core, vornel._lookup):
        path = pathlib.Path(module.__file__)
        total += path.stat().st_size
        lines.append(f"  {module.__name__}: {path.name} {megabytes(path.stat().st_size)}")
    lines.append(f"  both extensions: {megabytes(total)} (budget 100 MB)")
    return lines


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-cpp", action="store_true", help="skip the C++ lookup timing")
    parser.add_argument("--imports", type=int, default=40, help="fresh interpreters per module (default 40)")
    args = parser.parse_args()
    print("lookup cost:")
    if not args.no_cpp:
        print("".join(f"  C++ {line}\n" for line in build_and_run_cpp().splitlines()), end="")
    print("\n".join(python_call_cost()))
    print("import cost:")
    print("\n".join(import_cost(args.imports)))
    print("resident memory of a fresh interpreter:")
    print("\n".join(resident_memory()))
    print("sizes:")
    print("\n".join(sizes()))


if __name__ == "__main__":
    main()
