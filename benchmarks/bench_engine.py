"""Point-kernel engine: cost of one calculate_dose call relative to a bare call into the extension.

    .venv/bin/python benchmarks/bench_engine.py

Shield: 30 cm ordinary concrete | 5 cm carbon steel | 2 cm lead; photon source; geometry AP. Every
timing is the best of several interleaved rounds of plain timeit, all in one run, and each is reported as a ratio
to the bare call `vornel_core.BuildupModel.none()` timed the same way, so the figures compare across
machines. The statements are timed as statement strings (no lambda around them), which leaves the
interpreter's own call overhead in the baseline only once.
"""

from __future__ import annotations

import timeit

import vornel_core as vc

try:  # the library's entries, where the package is installed
    from vornel import materials as _library

    CONCRETE = _library.get("concrete-ordinary")
    STEEL = _library.get("steel-carbon")
    LEAD = _library.get("lead")
except ImportError:
    # Ordinary concrete (NIST; PNNL-15870 "Concrete, Ordinary"), carbon steel and lead, mass fractions.
    CONCRETE = vc.Material({"H": 0.0221, "C": 0.002484, "O": 0.574931, "Na": 0.015208, "Mg": 0.001266,
                            "Al": 0.019953, "Si": 0.304627, "K": 0.010045, "Ca": 0.042951, "Fe": 0.006435}, 2.3)
    STEEL = vc.Material({"Fe": 0.995, "C": 0.005}, 7.82)
    LEAD = vc.Material({"Pb": 1.0}, 11.35)

LAYERS = [vc.Layer(30.0, CONCRETE), vc.Layer(5.0, STEEL), vc.Layer(2.0, LEAD)]
VOID = [vc.Layer(37.0)]
MONO = vc.Source("photon", 1.25e6)
CO60 = vc.Source("photon", [(1.1732e6, 1.0), (1.3325e6, 1.0)])
LINES_10 = vc.Source("photon", [(e, 1.0) for e in (0.2e6, 0.4e6, 0.6e6, 0.662e6, 0.8e6, 1.0e6, 1.25e6, 1.5e6,
                                                   2.0e6, 3.0e6)])

NAMESPACE = {"vc": vc, "none": vc.BuildupModel.none, "layers": LAYERS, "void": VOID, "mono": MONO, "co60": CO60,
             "lines10": LINES_10, "linear": vc.BuildupModel.linear(0.5)}

CASES = [
    ("bare call: BuildupModel.none()", "none()"),
    ("calculate_dose, 3 layers, 1.25 MeV, AP", "vc.calculate_dose(layers, mono, 'AP')"),
    ("calculate_dose, 1 void layer (surface and dose lookup only)", "vc.calculate_dose(void, mono, 'AP')"),
    ("calculate_transmission, 3 layers, 1.25 MeV", "vc.calculate_transmission(layers, mono)"),
    ("calculate_dose, 3 layers, linear build-up", "vc.calculate_dose(layers, mono, 'AP', linear)"),
    ("calculate_dose, 3 layers, Co-60 (2 lines)", "vc.calculate_dose(layers, co60, 'AP')"),
    ("calculate_dose, 3 layers, 10 lines", "vc.calculate_dose(layers, lines10, 'AP')"),
]


def best_seconds(cases, rounds: int = 9) -> list[float]:
    """Best time per call of each statement. The rounds interleave the statements, so a busy moment of
    the machine slows all of them alike instead of one, and the ratios stay comparable."""
    timers = [timeit.Timer(statement, globals=NAMESPACE) for _, statement in cases]
    numbers = [timer.autorange()[0] for timer in timers]
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, (timer, number) in enumerate(zip(timers, numbers)):
            best[i] = min(best[i], timer.timeit(number) / number)
    return best


def main() -> None:
    print("shield: ordinary concrete 30 cm | carbon steel 5 cm | lead 2 cm; photon source; geometry AP")
    timings = best_seconds(CASES)
    bare = timings[0]
    for (label, _), seconds in zip(CASES, timings):
        print(f"{label:62s} {seconds * 1e9:9.0f} ns  {seconds / bare:7.1f} x bare")
    print(f"goal for the 3-layer mono dose: <= 30 x bare; measured {timings[1] / bare:.1f} x")


if __name__ == "__main__":
    main()
