"""What the benchmarks share: the four-layer shield, best-of-repeats timing and the Release C++ build."""

import pathlib
import subprocess
import sys
import timeit

import vornel_core as vc

ROOT = pathlib.Path(__file__).resolve().parents[1]

WATER = vc.Material({"H2O": 1.0}, 1.0)
CARBON_STEEL = vc.Material({"Fe": 0.995, "C": 0.005}, 7.82)
# Portland concrete (PNNL-15870 "Concrete, Portland"), mass fractions.
CONCRETE = vc.Material({"H": 0.010, "C": 0.001, "O": 0.529107, "Na": 0.016, "Mg": 0.002, "Al": 0.033872,
                        "Si": 0.337021, "K": 0.013, "Ca": 0.044, "Fe": 0.014}, 2.3)
LEAD = vc.Material({"Pb": 1.0}, 11.35)
SHIELD = [vc.Layer(20.0, WATER), vc.Layer(10.0, CARBON_STEEL), vc.Layer(50.0, CONCRETE), vc.Layer(5.0, LEAD)]
SHIELD_TEXT = "water 20 cm | carbon steel 10 cm | Portland concrete 50 cm | lead 5 cm"


def best_seconds(call, repeat=5):
    """Seconds per call: the best of `repeat` timeit runs, each long enough to time (after one warm-up call)."""
    call()
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=repeat, number=number)) / number


def build_release(*targets):
    """Configures build/bench-cpp (Release, C++ tests on) and builds `targets`; returns the build folder."""
    build = ROOT / "build" / "bench-cpp"
    cmake = pathlib.Path(sys.executable).with_name("cmake")
    subprocess.run([str(cmake), "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DVORNEL_CPP_TESTS=ON",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([str(cmake), "--build", str(build), "--target", *targets], check=True, stdout=subprocess.DEVNULL)
    return build
