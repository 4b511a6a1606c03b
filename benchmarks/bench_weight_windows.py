"""Weight-window plans: the cost of one plan against one point-kernel call on the same shield.

    .venv/bin/python benchmarks/bench_weight_windows.py

A plan evaluates the importance function about 1,030 + nE x nr times on truncated copies of the shield.
Cross sections, dose coefficients and capture-photon data are taken once per plan, so a plan should cost
no more than 30 secondary-photon calls (secondary_photon_dose quantity) or 30 calculate_dose calls (flux
and dose quantities). All timings come from this one run (plain timeit, best of several repeats).
"""

import vornel_core as vc
from _common import SHIELD, SHIELD_TEXT, best_seconds

GOAL = 30.0


def evaluations(plan):
    """Importance evaluations of a plan: 2 for tau_total, 1026 for the profile, nE x nr lower bounds."""
    if plan is None:
        return 2 + 1026
    return 2 + 1026 + (len(plan.energy_bounds) - 1) * (len(plan.r_grid) - 1)


def main():
    print(f"shield: {SHIELD_TEXT}; geometry AP")
    worst = 0.0
    # At 14.1 MeV the capture-photon importance grows outward, so that plan stops at the skip gate after
    # its profile (no lower bounds); the thermal source gets a complete plan.
    for energy in (14.1e6, 0.0253):
        source = vc.Source("neutron", energy)
        secondary_call = best_seconds(lambda: vc.calculate_secondary_photon_dose(SHIELD, source, "AP"))
        dose_call = best_seconds(lambda: vc.calculate_dose(SHIELD, source, "AP"))
        print(f"\nneutrons at {energy:g} eV")
        print(f"  one calculate_secondary_photon_dose: {secondary_call * 1e3:9.3f} ms")
        print(f"  one calculate_dose:                  {dose_call * 1e3:9.3f} ms")
        cases = [
            ("secondary_photon_dose", vc.Quantity.secondary_photon_dose("AP"), "neutron", secondary_call,
             "calculate_secondary_photon_dose"),
            ("dose", vc.Quantity.dose("AP"), "neutron", dose_call, "calculate_dose"),
            ("flux", vc.Quantity.flux(), "neutron", dose_call, "calculate_dose"),
        ]
        for name, quantity, target, reference, reference_name in cases:
            plan = vc.build_weight_windows_maybe(SHIELD, source, quantity, target)
            seconds = best_seconds(lambda: vc.build_weight_windows_maybe(SHIELD, source, quantity, target), repeat=3)
            ratio = seconds / reference
            worst = max(worst, ratio)
            print(f"  plan, {name:22s} {seconds * 1e3:9.3f} ms = {ratio:6.2f} x {reference_name} "
                  f"(goal <= {GOAL:g}); {evaluations(plan)} importance evaluations; {plan!r}")
    print("\nall within goal" if worst <= GOAL else f"\nGOAL MISSED: worst ratio {worst:.2f}")


if __name__ == "__main__":
    main()
