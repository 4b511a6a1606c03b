"""No entry point leaks references or memory, on its success or its error paths.

The cases and the measurement live in benchmarks/leak_check.py, which runs them with more calls and prints
the figures; here each case runs a few thousand times and must stay within that script's noise limits.
"""

import importlib.util
import os
import pathlib

import pytest

_SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "benchmarks" / "leak_check.py"
_spec = importlib.util.spec_from_file_location("leak_check", _SCRIPT)
leak_check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(leak_check)

# Under the sanitizers frees are quarantined and Python's own allocator is off, so the figures say nothing;
# the sanitizers watch memory there instead.
pytestmark = pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", "") or os.environ.get("PYTHONMALLOC", "pymalloc") != "pymalloc",
    reason="memory figures need the default allocator")

CALLS = 3000
CASES = leak_check.cases()


def test_a_leak_is_seen():
    kept = []
    calls = 1000
    growth = leak_check.measure(lambda: kept.append([0.0] * 40), calls)
    assert growth[0] >= calls and leak_check.leaks(growth, calls)


@pytest.mark.parametrize("name", list(CASES))
def test_no_growth(name):
    call, cost = CASES[name]
    calls = max(CALLS // cost, 100)
    growth = leak_check.measure(call, calls)
    assert not leak_check.leaks(growth, calls), f"{calls} calls grew blocks, heap bytes, rss by {growth}"
