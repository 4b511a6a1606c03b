"""A minimal reader for ENDF-6 text: sections by (MF, MT) and TAB1 records.

Only what the generators need; no attempt at a general ENDF library.
"""

from __future__ import annotations

import bisect
import math
import re
from dataclasses import dataclass

# ENDF floats may omit the "E": "1.0000-5" means 1.0e-5, "2.5+10" means 2.5e10.
_BARE_EXPONENT = re.compile(r"([0-9.])([+-])(\d+)$")

# ENDF interpolation laws of a TAB1 region.
HISTOGRAM, LIN_LIN, LIN_LOG, LOG_LIN, LOG_LOG = 1, 2, 3, 4, 5


def parse_float(field: str) -> float:
    text = field.strip().replace("d", "e").replace("D", "e")
    if not text:
        return 0.0
    if "e" not in text.lower():
        text = _BARE_EXPONENT.sub(r"\1e\2\3", text)
    return float(text)


def parse_int(field: str) -> int:
    text = field.strip()
    return int(text) if text else 0


def sections(text: str) -> dict[tuple[int, int], list[str]]:
    """Data lines of every section keyed by (MF, MT), without the SEND/FEND/MEND lines."""
    result: dict[tuple[int, int], list[str]] = {}
    for line in text.splitlines():
        if len(line) < 75:
            continue
        mf, mt = parse_int(line[70:72]), parse_int(line[72:75])
        if mf == 0 or mt == 0:
            continue
        result.setdefault((mf, mt), []).append(line)
    return result


@dataclass
class Tab1:
    c1: float
    c2: float
    l1: int
    l2: int
    breakpoints: list[int]  # NBT: 1-based index of the last point of each region
    laws: list[int]  # INT of each region
    x: list[float]
    y: list[float]


def read_tab1(lines: list[str], start: int) -> tuple[Tab1, int]:
    """Parses the TAB1 record beginning at lines[start]; returns it and the index after it."""
    head = lines[start]
    c1, c2 = parse_float(head[0:11]), parse_float(head[11:22])
    l1, l2 = parse_int(head[22:33]), parse_int(head[33:44])
    nr, np_ = parse_int(head[44:55]), parse_int(head[55:66])
    row = start + 1
    ints: list[int] = []
    while len(ints) < 2 * nr:
        line = lines[row]
        ints += [parse_int(line[11 * k : 11 * k + 11]) for k in range(6)]
        row += 1
    ints = ints[: 2 * nr]
    values: list[float] = []
    while len(values) < 2 * np_:
        line = lines[row]
        values += [parse_float(line[11 * k : 11 * k + 11]) for k in range(6)]
        row += 1
    values = values[: 2 * np_]
    tab = Tab1(c1, c2, l1, l2, ints[0::2], ints[1::2], values[0::2], values[1::2])
    return tab, row


def read_cross_section(section: list[str]) -> Tab1:
    """The TAB1 that follows the HEAD line of an MF3 or MF23 section."""
    tab, _ = read_tab1(section, 1)
    return tab


def interpolate_endf(tab: Tab1, x: float, before_step: bool = False) -> float:
    """Evaluates a TAB1 at x with its own interpolation laws (x inside the table).

    At an energy listed twice the value after the step is returned, or the one before it
    when `before_step` is set.
    """
    xs, ys = tab.x, tab.y
    if x < xs[0] or x > xs[-1]:
        raise ValueError(f"{x} outside [{xs[0]}, {xs[-1]}]")
    if before_step:
        first = bisect.bisect_left(xs, x)
        if xs[first] == x:
            return ys[first]
        i = first - 1
    else:
        i = min(bisect.bisect_right(xs, x) - 1, len(xs) - 2)
    x0, x1, y0, y1 = xs[i], xs[i + 1], ys[i], ys[i + 1]
    if x1 == x0:
        return y1
    law = tab.laws[bisect.bisect_left(tab.breakpoints, i + 2)]
    if law == HISTOGRAM:
        return y0
    if law == LIN_LIN:
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    if law == LIN_LOG:
        return y0 + (y1 - y0) * math.log(x / x0) / math.log(x1 / x0)
    if law == LOG_LIN:
        return y0 * math.exp(math.log(y1 / y0) * (x - x0) / (x1 - x0))
    if law == LOG_LOG:
        return y0 * math.exp(math.log(y1 / y0) * math.log(x / x0) / math.log(x1 / x0))
    raise ValueError(f"unsupported ENDF interpolation law {law}")
