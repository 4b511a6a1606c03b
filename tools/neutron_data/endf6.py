"""ENDF-6 tapes: section splitting, resonance reconstruction through NJOY RECONR, Doppler broadening through
NJOY BROADR, and tabulated functions."""
from __future__ import annotations

import io
import shutil
import subprocess
import tempfile
from pathlib import Path

import numpy as np
from endf.function import Tabulated1D
from endf.mf3 import parse_mf3
from endf.mf6 import parse_mf6
from endf.mf12 import parse_mf12
from endf.mf13 import parse_mf13
from endf.mf15 import parse_mf15

# Tolerance of the pointwise reconstruction; the tables are thinned much further afterwards.
RECONR_TOLERANCE = 0.001
# Room temperature of the totals (the 20.44 C standard of thermal data); BROADR thins to the same tolerance.
BROADR_TEMPERATURE = 293.6

_PARSERS = {3: parse_mf3, 6: parse_mf6, 12: parse_mf12, 13: parse_mf13, 15: parse_mf15}


def split_sections(path: Path) -> tuple[int, dict[tuple[int, int], str]]:
    """MAT number and the raw text of every (MF, MT) section of the first material on a tape."""
    sections: dict[tuple[int, int], list[str]] = {}
    mat = None
    with open(path, encoding="latin-1") as fh:
        fh.readline()  # tape id
        for line in fh:
            if len(line) < 75:
                continue
            try:
                this_mat, mf, mt = int(line[66:70]), int(line[70:72]), int(line[72:75])
            except ValueError:
                continue
            if this_mat <= 0:
                if mat is not None:
                    break
                continue
            if mat is None:
                mat = this_mat
            if mt == 0 or mf == 0:
                continue
            sections.setdefault((mf, mt), []).append(line)
    return mat, {key: "".join(lines) for key, lines in sections.items()}


def parse_section(text: str, mf: int) -> dict:
    return _PARSERS[mf](io.StringIO(text))


def njoy_executable() -> str:
    exe = shutil.which("njoy")
    try:
        import njoy  # the PyPI build ships the static executable inside the package

        candidate = Path(list(njoy.__path__)[0]) / "bin" / "njoy"
        if candidate.exists():
            exe = str(candidate)
    except ImportError:
        pass
    if exe is None:
        raise RuntimeError("NJOY executable not found (pip install njoy)")
    return exe


def _run_njoy(endf_path: Path, deck: str, tape: str, mat: int, workdir: Path | None):
    with tempfile.TemporaryDirectory(dir=workdir) as tmp:
        tmp = Path(tmp)
        shutil.copyfile(endf_path, tmp / "tape20")
        with open(tmp / "output.log", "w") as log:
            subprocess.run([njoy_executable()], input=deck, text=True, cwd=tmp, stdout=log,
                           stderr=subprocess.STDOUT, check=True)
        pendf = tmp / tape
        if not pendf.exists() or pendf.stat().st_size == 0:
            raise RuntimeError(f"NJOY produced no {tape} for MAT {mat}: {(tmp / 'output.log').read_text()[-2000:]}")
        return read_pointwise(pendf)


def _reconr_cards(mat: int) -> str:
    return f"reconr\n20 22\n'pointwise 0 K'/\n{mat} 0/\n{RECONR_TOLERANCE} 0./\n0/\n"


def reconstruct(endf_path: Path, mat: int, workdir: Path | None = None) -> dict[int, tuple[np.ndarray, np.ndarray]]:
    """Pointwise 0 K cross sections (MF3, resonances reconstructed by RECONR) keyed by MT."""
    return _run_njoy(endf_path, _reconr_cards(mat) + "stop\n", "tape22", mat, workdir)


def broaden(endf_path: Path, mat: int, workdir: Path | None = None,
            temperature: float = BROADR_TEMPERATURE) -> dict[int, tuple[np.ndarray, np.ndarray]]:
    """Pointwise cross sections Doppler-broadened from 0 K to `temperature` (RECONR, then BROADR) keyed by MT.

    BROADR's kernel treats the target as a free gas, which for light nuclides also lifts the thermal elastic
    above its free-atom value (the target's motion raises the collision rate of slow neutrons)."""
    deck = (_reconr_cards(mat)
            + f"broadr\n20 22 23\n{mat} 1 0 0 0./\n{RECONR_TOLERANCE}/\n{temperature}/\n0/\nstop\n")
    return _run_njoy(endf_path, deck, "tape23", mat, workdir)


def read_pointwise(pendf: Path) -> dict[int, tuple[np.ndarray, np.ndarray]]:
    """MF3 sections of a pointwise tape as (energy, barn) arrays keyed by MT."""
    _, sections = split_sections(pendf)
    out = {}
    for (mf, mt), text in sections.items():
        if mf != 3:
            continue
        xs = parse_section(text, 3)["sigma"]
        out[mt] = (np.asarray(xs.x, dtype=float), np.asarray(xs.y, dtype=float))
    return out


def tab_eval(tab: Tabulated1D, x) -> np.ndarray:
    """Evaluates an ENDF TAB1 with its own interpolation laws; 0 outside its range."""
    x = np.asarray(x, dtype=float)
    y = np.asarray(tab(x), dtype=float)
    y[(x < tab.x[0]) | (x > tab.x[-1])] = 0.0
    return y


def is_histogram(tab: Tabulated1D) -> bool:
    return bool(np.all(np.asarray(tab.interpolation) == 1))


