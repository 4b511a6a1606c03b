"""The command-line tool: input-file checking, tables, JSON, the thickness solver and plots."""

import json
import math
import subprocess
import sys

import pytest

LEAD_PHOTON = """
[source]
particle = "photon"
energy_ev = 1.0e6
strength = 1e9

[calculation]
geometry = "AP"

[[layers]]
thickness_cm = 10

[[layers]]
thickness_cm = 5
composition = { Pb = 1.0 }
density = 11.35
"""


def write(tmp_path, text, name="in.toml"):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def run(argv):
    """Runs the command as a user would: a separate process, real files."""
    proc = subprocess.run([sys.executable, "-m", "vornel", *argv], capture_output=True, text=True, timeout=300)
    return proc.returncode, proc.stdout, proc.stderr


def test_dose_table_and_json_agree_with_the_core(tmp_path):
    import vornel_core as vc

    path = write(tmp_path, LEAD_PHOTON)
    code, out, err = run(["dose", path, "--json"])
    assert code == 0 and err == ""
    rows = json.loads(out)["layers"]
    lead = vc.Material({"Pb": 1.0}, 11.35)
    direct = vc.calculate_dose([vc.Layer(10.0), vc.Layer(5.0, lead)], vc.Source("photon", 1e6), "AP")
    assert rows[-1]["dose_sv_per_particle"] == direct.dose
    assert rows[-1]["dose_rate_usv_per_h"] == pytest.approx(direct.dose * 1e9 * 3.6e9)
    assert rows[0]["transmission"] == 1.0  # the void layer attenuates nothing
    code, out, _ = run(["dose", path])
    assert code == 0 and "uSv/h" in out and len(out.splitlines()) == 5


def test_thickness_solution_meets_the_target(tmp_path):
    path = write(tmp_path, LEAD_PHOTON)
    code, out, _ = run(["thickness", path, "--layer", "2", "--target-usv-h", "1.0", "--json"])
    assert code == 0
    solution = json.loads(out)
    assert solution["dose_rate_usv_per_h"] == pytest.approx(1.0, rel=1e-6)
    # Lead at 1 MeV: mu = 0.0710 cm2/g x 11.35 g/cm3 ~ 0.806 /cm (NIST XCOM), so the thickness is of order 20 cm.
    assert 10 < solution["thickness_cm"] < 40


@pytest.mark.parametrize("body, fragment", [
    ("[source]\nparticle = 'photon'\nenergy_ev = 1e6\n", "layers: at least one [[layers]] entry is required"),
    (LEAD_PHOTON.replace("density = 11.35", "density = -1"), "layers[2].density: must be > 0"),
    (LEAD_PHOTON.replace("density = 11.35", ""), "layers[2]: a 'composition' needs a 'density'"),
    (LEAD_PHOTON.replace("Pb = 1.0", "Xx = 1.0"), "layers[2].composition: unknown element: Xx"),
    (LEAD_PHOTON.replace('"AP"', '"ap"'), "calculation.geometry: must be one of"),
    (LEAD_PHOTON.replace('"photon"', '"alpha"'), "source.particle: must be"),
    (LEAD_PHOTON.replace("thickness_cm = 10", "thickness_cm = 'ten'"), "layers[1].thickness_cm: must be a number"),
    (LEAD_PHOTON.replace("energy_ev = 1.0e6", "energy_ev = [1.0e6"), "not valid TOML"),
    (LEAD_PHOTON.replace("thickness_cm = 10", "thickness_cm = 10\ncolour = 'red'"), "unknown key(s) colour"),
    (LEAD_PHOTON.replace("thickness_cm = 10", "thickness_cm = -10"), "layers[1].thickness_cm: must be > 0"),
    (LEAD_PHOTON.replace("thickness_cm = 10", "thickness_cm = 10\nmaterial = 'unobtainium'"),
     "layers[1].material: "),
    (LEAD_PHOTON.replace("thickness_cm = 10\n", ""), "layers[1]: missing 'thickness_cm'"),
    (LEAD_PHOTON.replace("energy_ev = 1.0e6", ""), "give exactly one of 'energy_ev', 'spectrum' or 'radionuclide'"),
])
def test_bad_input_gives_one_error_line(tmp_path, body, fragment):
    path = write(tmp_path, body)
    code, out, err = run(["dose", path])
    assert code == 2 and out == ""
    assert err.count("\n") == 1 and path in err and fragment in err


def test_missing_file_and_no_partial_plot(tmp_path):
    code, _, err = run(["dose", str(tmp_path / "nope.toml")])
    assert code == 2 and "no such file" in err
    target = tmp_path / "dose.png"
    bad = write(tmp_path, LEAD_PHOTON.replace("Pb = 1.0", "Xx = 1.0"))
    code, _, err = run(["plot", bad, "-o", str(target)])
    assert code == 2 and not target.exists() and list(tmp_path.glob(".vornel-*")) == []


def test_plot_writes_a_png(tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "dose.png"
    code, _, _ = run(["plot", write(tmp_path, LEAD_PHOTON), "-o", str(target)])
    assert code == 0 and target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_module_entry_point_runs_the_demo():
    code, out, err = run(["demo"])
    assert code == 0, err
    assert "Co60" in out and "needs" in out and "capture-g" in out
