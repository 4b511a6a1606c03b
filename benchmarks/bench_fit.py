"""Build-up fits: construction time for the two sizes the package meets in practice, and one interpolation.

    .venv/bin/python benchmarks/bench_fit.py

- 50 one-dimensional points carrying 20 quantities (6 geometries x neutron / coupled photon / total, plus the
  two fluxes): 12 double-exponential fits and 6 power-form fits by multi-start Nelder-Mead, 6 composites.
- 200 three-dimensional points, one quantity: one thin-plate-spline system of size 204.
Times are the best of several repeats (timeit), in milliseconds.
"""

import math
import random
import vornel_core as vc
from _common import best_seconds

GEOMETRIES = ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]


def one_dimensional_case(n_points=50):
    rng = random.Random(1)
    points, results = [], []
    for j in range(n_points):
        t = 0.5 + 30.0 * j / (n_points - 1)
        buildup, pk, std = {}, {}, {}
        for i, g in enumerate(GEOMETRIES):
            n = (1.2 + 0.05 * i) * math.exp(0.08 * t) - (0.2 + 0.05 * i) * math.exp(-0.3 * t)
            p = 0.02 * t ** 1.2 * (1.0 - math.exp(-0.7 * t))
            for key, value in [(f"dose-{g}-neutron", n), (f"dose-{g}-coupled-photon", p), (f"dose-{g}-total", n + p)]:
                buildup[key] = value * (1.0 + 0.01 * rng.gauss(0.0, 1.0))
        buildup["flux-neutron"] = 1.0 + 0.1 * t
        buildup["flux-photon"] = math.exp(0.05 * t)
        for key, value in buildup.items():
            pk[key] = 1e-6
            std[key] = 0.01 * value * 1e-6
        r = vc.BuildupResult()
        r.buildup, r.pk, r.mc_std_dev = buildup, pk, std
        points.append({"t": t})
        results.append(r)
    return points, results


def three_dimensional_case(n_points=200):
    rng = random.Random(2)
    points, results = [], []
    for _ in range(n_points):
        p = {"t1": rng.uniform(0, 30), "t2": rng.uniform(0, 10), "t3": rng.uniform(0, 5)}
        b = math.exp(0.05 * p["t1"] + 0.02 * p["t2"] + 0.1 * p["t3"] + 0.001 * p["t1"] * p["t2"])
        r = vc.BuildupResult()
        r.buildup, r.pk, r.mc_std_dev = {"dose-AP-photon": b}, {"dose-AP-photon": 1.0}, {"dose-AP-photon": 0.01 * b}
        points.append(p)
        results.append(r)
    return points, results


def best_ms(call, repeat=5):
    return best_seconds(call, repeat) * 1e3


def main():
    points, results = one_dimensional_case()
    fit = vc.BuildupFit(points, results)
    assert len(fit.available_quantities) == 20
    print(f"1-D fit, 50 points x 20 quantities: {best_ms(lambda: vc.BuildupFit(points, results)):8.2f} ms")

    points3, results3 = three_dimensional_case()
    fit3 = vc.BuildupFit(points3, results3)
    print(f"3-D spline, 200 points:             {best_ms(lambda: vc.BuildupFit(points3, results3)):8.2f} ms")

    query = {"t1": 12.0, "t2": 4.0, "t3": 2.0}
    print(f"3-D spline interpolate:             {best_ms(lambda: fit3.interpolate(**query)) * 1e3:8.2f} us")
    print(f"1-D composite interpolate:          "
          f"{best_ms(lambda: fit.interpolate('dose-AP-total', t=7.0)) * 1e3:8.2f} us")


if __name__ == "__main__":
    main()
