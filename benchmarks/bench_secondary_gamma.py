"""Secondary (capture) gamma dose: time per call on a 4-layer shield, and the gain of the memoised kernel.

    .venv/bin/python benchmarks/bench_secondary_gamma.py [--no-cpp]

The first half times `calculate_secondary_photon_dose` through the module (plain timeit, best of several repeats).
The second half compares the memoised kernel with a direct evaluation that recomputes every photon cross section
for every line and bin over every outer layer. The direct form lives only in the C++ test
tests/cpp/test_secondary_gamma_reference.cpp (the module has no use for it), so this script builds that
test in Release under build/bench-cpp and runs it with --bench; both forms are timed there in one process.
"""

import argparse
import subprocess

import vornel_core as vc
from _common import SHIELD, SHIELD_TEXT, best_seconds, build_release


def time_module(energy_ev, repeat=5):
    source = vc.Source("neutron", energy_ev)
    call = lambda: vc.calculate_secondary_photon_dose(SHIELD, source, "AP")  # noqa: E731
    return best_seconds(call, repeat) * 1e3, call()


def run_cpp_comparison():
    build = build_release("test_secondary_gamma_reference")
    out = subprocess.run([str(build / "test_secondary_gamma_reference"), "--bench"], check=True,
                         capture_output=True, text=True)
    return out.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-cpp", action="store_true", help="skip the direct-evaluation comparison")
    args = parser.parse_args()
    print(f"shield: {SHIELD_TEXT}; geometry AP")
    for energy in (14.1e6, 2e6):
        ms, r = time_module(energy)
        print(f"E_n {energy:.4g} eV: {ms:.3f} ms/call  (neutron {r.neutron_dose:.4e} Sv, "
              f"secondary photon {r.secondary_photon_dose:.4e} Sv per source neutron)")
    if not args.no_cpp:
        print("memoised vs direct evaluation (C++, Release):")
        print(run_cpp_comparison(), end="")


if __name__ == "__main__":
    main()
