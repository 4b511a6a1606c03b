"""BuildupResult: shared dicts, value checks, scaling, dose totals, JSON files, and its use as `buildup`."""

import errno
import gc
import json
import math
import os
import stat
import subprocess
import sys
import textwrap

import pytest

import vornel_core as vc

DICT_FIELDS = ["mc", "mc_std_dev", "pk", "buildup"]


def record(mc=None, std=None, pk=None, buildup=None, optical_thickness=0.0, source_strength=1.0):
    return vc.BuildupResult.from_dict({"mc": mc or {}, "mc_std_dev": std or {}, "pk": pk or {},
                                       "buildup": buildup or {}, "optical_thickness": optical_thickness,
                                       "source_strength": source_strength})


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 4


class BadFloat:
    def __float__(self):
        raise ValueError("no")


class BadReprKey:
    def __hash__(self):
        return 1

    def __repr__(self):
        raise RuntimeError("no repr")


class TestFields:
    def test_defaults_and_repr(self):
        r = vc.BuildupResult()
        assert repr(r) == ("BuildupResult(mc={}, mc_std_dev={}, pk={}, buildup={}, optical_thickness=0, "
                           "source_strength=1)")
        assert len({id(getattr(r, f)) for f in DICT_FIELDS}) == 4
        assert vc.BuildupResult.__text_signature__ == "()"
        assert vc.BuildupResult.__doc__.splitlines()[0] == "Result of a single Monte Carlo build-up factor computation."
        with pytest.raises(TypeError):
            vc.BuildupResult({})

    def test_repr_with_values(self):
        r = record(mc={"flux-photon": 2.0}, optical_thickness=2.5, source_strength=1e-5)
        assert repr(r) == ("BuildupResult(mc={'flux-photon': 2.0}, mc_std_dev={}, pk={}, buildup={}, "
                           "optical_thickness=2.5, source_strength=0.00001)")

    def test_failing_dict_repr_leaves_its_slot_empty(self):
        class Loud(dict):
            def __repr__(self):
                raise RuntimeError("boom")

        r = vc.BuildupResult()
        r.pk = Loud()
        assert repr(r).startswith("BuildupResult(mc={}, mc_std_dev={}, pk=, buildup={}")

    @pytest.mark.parametrize("field", DICT_FIELDS)
    def test_dicts_are_shared_both_ways(self, field):
        r = vc.BuildupResult()
        d = {"flux-neutron": 1.0}
        setattr(r, field, d)
        assert getattr(r, field) is d
        d["flux-photon"] = 2.0
        getattr(r, field)["dose-AP-photon"] = 3.0
        assert d == {"flux-neutron": 1.0, "flux-photon": 2.0, "dose-AP-photon": 3.0}
        assert r.to_dict()[field] is d

    def test_from_dict_stores_the_payload_dicts(self):
        payload = {f: {} for f in DICT_FIELDS}
        r = vc.BuildupResult.from_dict(payload)
        assert all(getattr(r, f) is payload[f] for f in DICT_FIELDS)

    @pytest.mark.parametrize("value", [1, True, 2.5, Floaty(), Indexy(), float("nan")])
    def test_float_convertible_values_are_accepted(self, value):
        r = vc.BuildupResult()
        r.buildup = {"k": value}
        assert r.buildup["k"] is value

    @pytest.mark.parametrize("field", DICT_FIELDS)
    @pytest.mark.parametrize("payload, text", [
        ({"a": "x"}, "key 'a' must be float, got str"),
        ({"ok": 1.0, (1, 2): None}, "key (1, 2) must be float, got NoneType"),
        ({"b": BadFloat()}, "key 'b' must be float, got BadFloat"),
        ({BadReprKey(): [1]}, "key <unrepr> must be float, got list"),
    ])
    def test_value_check_message_and_previous_dict_kept(self, field, payload, text):
        r = vc.BuildupResult()
        before = getattr(r, field)
        with pytest.raises(TypeError) as info:
            setattr(r, field, payload)
        assert str(info.value) == f"BuildupResult.{field} value at {text}"
        assert info.value.__cause__ is None
        assert getattr(r, field) is before
        with pytest.raises(TypeError, match=rf"^BuildupResult\.{field} value at "):
            vc.BuildupResult.from_dict({field: payload})

    def test_value_check_is_not_repeated_for_in_place_changes(self):
        r = vc.BuildupResult()
        r.mc["x"] = "not a number"
        assert r.mc == {"x": "not a number"}

    @pytest.mark.parametrize("field, value, reason", [
        ("mc", [1.0], "'list' object cannot be converted to 'PyDict'"),
        ("buildup", None, "'NoneType' object cannot be converted to 'PyDict'"),
        ("optical_thickness", "thick", "must be real number, not str"),
    ])
    def test_assignment_conversion_errors_name_value(self, field, value, reason):
        with pytest.raises(TypeError) as info:
            setattr(vc.BuildupResult(), field, value)
        assert str(info.value) == f"argument 'value': {reason}"
        assert isinstance(info.value.__cause__, TypeError)

    @pytest.mark.parametrize("field", DICT_FIELDS + ["optical_thickness"])
    def test_attributes_cannot_be_deleted(self, field):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(vc.BuildupResult(), field)

    def test_source_strength_is_read_only(self):
        r = vc.BuildupResult()
        r.optical_thickness = 3
        assert r.optical_thickness == 3.0 and type(r.optical_thickness) is float
        with pytest.raises(AttributeError):
            r.source_strength = 2.0
        assert vc.BuildupResult.source_strength.__doc__ == (
            "Source strength baked into `mc`, `mc_std_dev`, and `pk`. 1.0 means per\n"
            "source particle (unscaled). Set via `scale()`.")

    def test_reference_cycles_are_collected(self):
        freed = []

        class Sentinel:
            def __float__(self):
                return 1.0

            def __del__(self):
                freed.append(True)

        r = vc.BuildupResult()
        assert gc.is_tracked(r)
        r.mc["sentinel"] = Sentinel()
        r.mc["me"] = r  # in-place changes are not checked, so a cycle record -> dict -> record can form
        assert r.mc in gc.get_referents(r)
        del r
        gc.collect()
        assert freed == [True]


class TestDictForm:
    def test_to_dict_layout(self):
        r = record(mc={"a": 1.0}, optical_thickness=2.0, source_strength=3.0)
        d = r.to_dict()
        assert list(d) == DICT_FIELDS + ["optical_thickness", "source_strength"]
        assert (d["optical_thickness"], d["source_strength"]) == (2.0, 3.0)
        assert d["mc"] is r.mc

    @pytest.mark.parametrize("payload", [{}, {"optical_thickness": 1.0}, {"MC": {}, "source_strength": 2.0}])
    def test_payload_without_any_dict_member(self, payload):
        with pytest.raises(ValueError) as info:
            vc.BuildupResult.from_dict(payload)
        assert str(info.value) == ("BuildupResult.from_dict: dict missing all of 'mc', 'mc_std_dev', 'pk', "
                                   "'buildup' - looks like a malformed or wrong-shape payload.")

    def test_single_member_and_defaults(self):
        r = vc.BuildupResult.from_dict({"pk": {}, "unrelated": object()})
        assert (r.mc, r.mc_std_dev, r.pk, r.buildup) == ({}, {}, {}, {})
        assert (r.optical_thickness, r.source_strength) == (0.0, 1.0)

    @pytest.mark.parametrize("strength", [0.0, -2.0, float("inf")])
    def test_source_strength_is_not_range_checked(self, strength):
        assert vc.BuildupResult.from_dict({"mc": {}, "source_strength": strength}).source_strength == strength

    def test_member_type_and_conversion_errors(self):
        with pytest.raises(TypeError, match=r"^'list' object cannot be converted to 'PyDict'$"):
            vc.BuildupResult.from_dict({"mc": {}, "pk": []})
        with pytest.raises(TypeError, match=r"^must be real number, not str$"):
            vc.BuildupResult.from_dict({"mc": {}, "optical_thickness": "1"})
        with pytest.raises(TypeError, match=r"^argument 'd': 'list' object cannot be converted to 'PyDict'$"):
            vc.BuildupResult.from_dict([])


class TestScale:
    @pytest.mark.parametrize("strength, text", [(0, "0"), (-1, "-1"), (float("nan"), "NaN")])
    def test_strength_must_be_positive(self, strength, text):
        with pytest.raises(ValueError, match=rf"^invalid source strength: {text} \(must be > 0\)$"):
            vc.BuildupResult().scale(strength)

    def test_scaling_replaces_the_strength(self):
        r = record(mc={"a": 2.0}, std={"a": 0.1}, pk={"a": 4.0}, buildup={"a": 0.5}, optical_thickness=3.0)
        twice = r.scale(10).scale(5)
        assert twice.source_strength == 5.0
        assert (twice.mc, twice.mc_std_dev, twice.pk) == ({"a": 10.0}, {"a": 0.5}, {"a": 20.0})
        assert twice.buildup == {"a": 0.5} and twice.buildup is not r.buildup
        assert twice.optical_thickness == 3.0
        assert (r.mc, r.source_strength) == ({"a": 2.0}, 1.0)

    def test_factor_uses_the_stored_strength_and_keeps_key_order(self):
        r = record(mc={"z": 4, "a": 8}, source_strength=2.0)
        scaled = r.scale(6)
        assert list(scaled.mc.items()) == [("z", 12.0), ("a", 24.0)]
        assert all(type(v) is float for v in scaled.mc.values())

    def test_unconvertible_value_raises_the_conversion_error(self):
        r = vc.BuildupResult()
        r.pk["a"] = "x"
        with pytest.raises(TypeError, match="^must be real number, not str$"):
            r.scale(2)


class TestDoseTotals:
    N, P, T = "dose-AP-neutron", "dose-AP-coupled-photon", "dose-AP-total"

    def test_totals_refer_to_the_neutron_point_kernel(self):
        r = record(mc={self.N: 2.0, self.P: 1.0}, std={self.N: 0.3, self.P: 0.4}, pk={self.N: 4.0})
        assert r.synthesize_dose_totals() is None
        assert r.mc[self.T] == 3.0 and r.mc_std_dev[self.T] == pytest.approx(0.5, rel=1e-15)
        assert (r.pk[self.T], r.pk[self.P]) == (4.0, 4.0)
        assert (r.buildup[self.T], r.buildup[self.P]) == (0.75, 0.25)
        snapshot = [dict(getattr(r, f)) for f in DICT_FIELDS]
        r.synthesize_dose_totals()
        assert [getattr(r, f) for f in DICT_FIELDS] == snapshot

    @pytest.mark.parametrize("pk, want_pk, want_buildup", [
        ({"dose-AP-neutron": 0.0}, {"dose-AP-neutron": 0.0, "dose-AP-total": 0.0}, {}),
        ({}, {}, {}),
    ])
    def test_without_positive_neutron_point_kernel(self, pk, want_pk, want_buildup):
        r = record(mc={self.N: 2.0, self.P: 1.0}, pk=dict(pk))
        r.synthesize_dose_totals()
        assert r.mc[self.T] == 3.0 and r.mc_std_dev[self.T] == 0.0
        assert (r.pk, r.buildup) == (want_pk, want_buildup)

    def test_every_geometry_needs_both_parts(self):
        mc = {"dose-ISO-neutron": 1.0, "dose-PA-coupled-photon": 2.0, "dose-ROT-neutron": 1.0,
              "dose-ROT-coupled-photon": 0.5}
        r = record(mc=dict(mc))
        r.synthesize_dose_totals()
        assert r.mc == {**mc, "dose-ROT-total": 1.5}

    def test_failure_keeps_earlier_geometries(self):
        r = record(mc={"dose-AP-neutron": 1.0, "dose-AP-coupled-photon": 1.0, "dose-LLAT-neutron": 1.0,
                       "dose-LLAT-coupled-photon": 1.0})
        r.mc_std_dev["dose-LLAT-neutron"] = "bad"
        with pytest.raises(TypeError):
            r.synthesize_dose_totals()
        assert "dose-AP-total" in r.mc and "dose-LLAT-total" not in r.mc


def sample_records():
    a = record(mc={"dose-AP-neutron": 1.5e-12, "flux-neutron": float("nan")}, std={"dose-AP-neutron": 1e-14},
               pk={"flux-neutron": float("inf"), "dose-AP-neutron": -float("inf")},
               buildup={"dose-AP-neutron": 2.0, "\u00b5-key": 1}, optical_thickness=3.25, source_strength=1e10)
    b = vc.BuildupResult()
    return [a, b]


class TestJsonFiles:
    def test_empty_list(self, tmp_path):
        path = str(tmp_path / "empty.json")
        assert vc.BuildupResult.save([], path) is None
        assert (tmp_path / "empty.json").read_bytes() == b"[]"
        assert vc.BuildupResult.load(path) == []

    def test_layout_is_the_standard_two_space_dump(self, tmp_path):
        path = tmp_path / "one.json"
        r = record(mc={"flux-photon": 2.0}, buildup={"\u00b5": 1}, source_strength=0.5)
        vc.BuildupResult.save((r,), str(path))
        assert path.read_text() == textwrap.dedent("""\
            [
              {
                "mc": {
                  "flux-photon": 2.0
                },
                "mc_std_dev": {},
                "pk": {},
                "buildup": {
                  "\\u00b5": 1
                },
                "optical_thickness": 0.0,
                "source_strength": 0.5
              }
            ]""")

    def test_round_trip_including_non_finite_values(self, tmp_path):
        path = str(tmp_path / "records.json")
        records = sample_records()
        vc.BuildupResult.save(records, path)
        with open(path) as fh:
            assert fh.read() == json.dumps([r.to_dict() for r in records], indent=2)
        loaded = vc.BuildupResult.load(path)
        assert len(loaded) == 2
        assert [repr(r) for r in loaded] == [repr(r) for r in records]
        first = loaded[0]
        assert math.isnan(first.mc["flux-neutron"]) and first.pk["flux-neutron"] == math.inf
        assert first.pk["dose-AP-neutron"] == -math.inf and first.source_strength == 1e10

    @pytest.mark.parametrize("content, error, text", [
        ('{"mc": {}}', TypeError, "^'dict' object cannot be converted to 'PyList'$"),
        ('[{"mc": {}}, 3]', TypeError, "^'int' object cannot be converted to 'PyDict'$"),
        ('[{"source_strength": 2}]', ValueError, "^BuildupResult.from_dict: dict missing all of"),
        ('[{"mc": {"a": "x"}}]', TypeError, r"^BuildupResult\.mc value at key 'a' must be float, got str$"),
        ("[{", json.JSONDecodeError, None),
    ])
    def test_load_failures(self, tmp_path, content, error, text):
        path = tmp_path / "bad.json"
        path.write_text(content)
        with pytest.raises(error, match=text):
            vc.BuildupResult.load(str(path))

    def test_load_missing_file_and_invalid_utf8(self, tmp_path):
        with pytest.raises(FileNotFoundError) as info:
            vc.BuildupResult.load(str(tmp_path / "absent.json"))
        assert info.value.strerror == os.strerror(info.value.errno) and info.value.filename is None
        (tmp_path / "latin1.json").write_bytes(b'[{"mc": {"\xe9": 1}}]')
        with pytest.raises(OSError):
            vc.BuildupResult.load(str(tmp_path / "latin1.json"))

    @pytest.mark.parametrize("results, path, text", [
        ("abc", "x.json", "argument 'results': Can't extract `str` to `Vec`"),
        (3, "x.json", "argument 'results': 'int' object cannot be converted to 'PySequence'"),
        ([vc.BuildupResult(), 3], "x.json", "argument 'results': 'int' object cannot be converted to 'BuildupResult'"),
        ([], 3, "argument 'path': 'int' object cannot be converted to 'PyString'"),
    ])
    def test_save_argument_errors(self, tmp_path, monkeypatch, results, path, text):
        monkeypatch.chdir(tmp_path)
        with pytest.raises(TypeError) as info:
            vc.BuildupResult.save(results, path)
        assert str(info.value) == text
        assert os.listdir(tmp_path) == []

    def test_unwritable_paths(self, tmp_path):
        with pytest.raises(FileNotFoundError) as info:
            vc.BuildupResult.save([], str(tmp_path / "no-such-dir" / "x.json"))
        assert info.value.filename is None
        with pytest.raises(IsADirectoryError):
            vc.BuildupResult.save([], str(tmp_path))

    def test_path_is_taken_literally(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        monkeypatch.setenv("HOME", str(tmp_path / "home"))
        (tmp_path / "~").mkdir()
        for name in ["~/a.json", "$HOME.json", "b; touch pwned.json", "$(touch pwned).json"]:
            vc.BuildupResult.save([], name)
            assert (tmp_path / name).read_text() == "[]"
        assert not (tmp_path / "home").exists() and not (tmp_path / "pwned").exists()


class TestSaveKeepsThePreviousFile:
    OLD = b'[\n  "previous content"\n]'

    @pytest.fixture
    def target(self, tmp_path):
        path = tmp_path / "results.json"
        path.write_bytes(self.OLD)
        return path

    def test_serialisation_failure(self, target):
        r = vc.BuildupResult()
        r.mc[("not", "a", "str")] = 1.0  # json refuses tuple keys halfway through the dump
        with pytest.raises(TypeError, match="keys must be str"):
            vc.BuildupResult.save([vc.BuildupResult(), r], str(target))
        assert target.read_bytes() == self.OLD
        assert os.listdir(target.parent) == [target.name]

    def test_write_failure(self, target):
        # A file-size limit makes the write itself fail (EFBIG) after part of the text went out.
        script = textwrap.dedent(f"""
            import resource, signal, sys
            import vornel_core as vc
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            r = vc.BuildupResult()
            r.mc = {{f"dose-AP-neutron-{{i}}": float(i) for i in range(2000)}}
            try:
                vc.BuildupResult.save([r], {str(target)!r})
            except OSError as e:
                print(type(e).__name__, e.errno)
                sys.exit(0)
            sys.exit(1)
        """)
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        assert run.stdout.split() == ["OSError", str(errno.EFBIG)]
        assert target.read_bytes() == self.OLD
        assert os.listdir(target.parent) == [target.name]

    def test_success_replaces_content_and_keeps_mode_and_links(self, target, tmp_path):
        target.chmod(0o640)
        link = tmp_path / "link.json"
        link.symlink_to(target.name)
        vc.BuildupResult.save([], str(link))
        assert link.is_symlink() and target.read_text() == "[]"
        assert stat.S_IMODE(target.stat().st_mode) == 0o640
        assert sorted(os.listdir(tmp_path)) == ["link.json", "results.json"]

    @pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not bind root")
    def test_read_only_file_is_refused_like_a_plain_write(self, target):
        target.chmod(0o444)
        with pytest.raises(PermissionError):
            vc.BuildupResult.save([], str(target))
        assert target.read_bytes() == self.OLD

    def test_devices_are_written_through(self):
        vc.BuildupResult.save([vc.BuildupResult()], os.devnull)
        assert stat.S_ISCHR(os.stat(os.devnull).st_mode)


class TestAsBuildupArgument:
    @pytest.fixture
    def shield(self):
        return [vc.Layer(5.0, vc.Material({"Fe": 1.0}, 7.874))]

    def test_factor_is_taken_by_quantity_key(self, shield):
        photon = vc.Source("photon", 1e6)
        r = vc.BuildupResult()
        r.buildup = {"flux-photon": 3.0, "dose-AP-photon": Floaty()}
        plain = vc.calculate_flux(shield, photon)
        assert vc.calculate_flux(shield, photon, r).flux == pytest.approx(3.0 * plain.flux, rel=1e-14)
        assert vc.calculate_flux(shield, photon, r).buildup_factor == 3.0
        assert vc.calculate_dose(shield, photon, "AP", buildup=r).buildup_factor == 2.5

    def test_missing_key_lists_the_sorted_keys(self, shield):
        r = vc.BuildupResult()
        r.buildup = {"flux-neutron": 1.0, "b": 2.0, "A": 1.0, 3: 1.0, 'q"uote': 1.0}
        with pytest.raises(ValueError) as info:
            vc.calculate_dose(shield, vc.Source("neutron", 2e6), "AP", r)
        assert str(info.value) == ("BuildupResult doesn't contain 'dose-AP-neutron'. Available: "
                                   '["3", "A", "b", "flux-neutron", "q\\"uote"]')
        with pytest.raises(ValueError, match=r"Available: \[\]$"):
            vc.calculate_flux(shield, vc.Source("photon", 1e6), vc.BuildupResult())

    def test_unconvertible_factor_and_wrong_types(self, shield):
        r = vc.BuildupResult()
        r.buildup["flux-photon"] = "x"
        with pytest.raises(TypeError, match="^must be real number, not str$"):
            vc.calculate_flux(shield, vc.Source("photon", 1e6), r)
        with pytest.raises(TypeError, match="^buildup must be BuildupModel, BuildupResult, or InterpolationResult$"):
            vc.calculate_flux(shield, vc.Source("photon", 1e6), 2)
        with pytest.raises(TypeError, match="^argument 'buildup': "):
            vc.calculate_photon_dose_rate(shield, 1e6, "AP", vc.BuildupResult())

    def test_secondary_photon_dose_uses_the_neutron_key(self, shield):
        neutron = vc.Source("neutron", 2e6)
        r = vc.BuildupResult()
        r.buildup = {"dose-ISO-neutron": 1.7, "dose-ISO-coupled-photon": 5.0}
        got = vc.calculate_secondary_photon_dose(shield, neutron, "ISO", neutron_buildup=r)
        want = vc.calculate_secondary_photon_dose(shield, neutron, "ISO", vc.BuildupModel.constant(1.7))
        assert repr(got) == repr(want) and got.neutron_dose == want.neutron_dose
