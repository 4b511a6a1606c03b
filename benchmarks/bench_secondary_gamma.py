"""Secondary (capture) gamma dose: time per call on a 4-layer shield, and the gain of the memoised kernel.

    .venv/bin/python benchmarks/bench_secondary_gamma.py [--no-cpp]

The first half times `calculate_secondary_photon_dose` through the module (plain timeit, best of several repeats).
The second half compares the memoised kernel with a direct evaluation that recomputes every photon cross section
for every line and bin over every outer layer. The direct form lives only in the C++ test
tests/cpp/test_secondary_gamma_reference.cpp (the module has no use for it), so this script builds that
test in Release under build/bench-cpp and runs it with --bench; both forms are timed there in one process.
"""

import argparse
import pathlib
import subprocess
import sys
import timeit

import vornel_core as vc

ROOT = pathlib.Path(__file__).resolve().parents[1]

WATER = vc.Material({"H2O": 1.0}, 1.0)
CARBON_STEEL = vc.Material({"Fe": 0.995, "C": 0.005}, 7.82)
# Ordinary concrete (NIST / PNNL-15870 "Concrete, Ordinary"), mass fractions.
CONCRETE = vc.Material({"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872,
                        "Si": 0.337021, "K": 0.013, "Ca": 0.044, "Fe": 0.014}, 2.3)
LEAD = vc.Material({"Pb": 1.0}, 11.35)
SHIELD = [vc.Layer(20.0, WATER), vc.Layer(10.0, CARBON_STEEL), vc.Layer(50.0, CONCRETE), vc.Layer(5.0, LEAD)]


def time_module(energy_ev, repeat=5):
    source = vc.Source("neutron", energy_ev)
    call = lambda: vc.calculate_secondary_photon_dose(SHIELD, source, "AP")  # noqa: E731
    result = call()
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=repeat, number=number)) / number
    return best * 1e3, result


def run_cpp_comparison():
    build = ROOT / "build" / "bench-cpp"
    cmake = pathlib.Path(sys.executable).with_name("cmake")
    subprocess.run([str(cmake), "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DVORNEL_CPP_TESTS=ON",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([str(cmake), "--build", str(build), "--target", "test_secondary_gamma_reference"], check=True,
                   stdout=subprocess.DEVNULL)
    out = subprocess.run([str(build / "test_secondary_gamma_reference"), "--bench"], check=True,
                         capture_output=True, text=True)
    return out.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-cpp", action="store_true", help="skip the direct-evaluation comparison")
    args = parser.parse_args()
    print("shield: water 20 cm | carbon steel 10 cm | ordinary concrete 50 cm | lead 5 cm; geometry AP")
    for energy in (14.1e6, 2e6):
        ms, r = time_module(energy)
        print(f"E_n {energy:.4g} eV: {ms:.3f} ms/call  (neutron {r.neutron_dose:.4e} Sv, "
              f"secondary photon {r.secondary_photon_dose:.4e} Sv per source neutron)")
    if not args.no_cpp:
        print("memoised vs direct evaluation (C++, Release):")
        print(run_cpp_comparison(), end="")


if __name__ == "__main__":
    main()
