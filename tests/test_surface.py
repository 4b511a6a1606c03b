"""Module surface: registration, value classes, argument binding and conversion, error mapping."""

import math

import pytest

import vornel_core as vc

CLASSES = ["Material", "Layer", "CalcResult", "BuildupModel", "SecondaryGammaResult", "Source", "BuildupResult",
           "InterpolationResult", "BuildupFit", "Quantity", "WeightWindowPlan", "GridDiagnostics"]
FUNCTIONS = ["calculate_neutron_transmission_fraction", "calculate_photon_transmission_fraction",
             "calculate_neutron_uncollided_flux", "calculate_photon_uncollided_flux", "calculate_neutron_dose_rate",
             "calculate_photon_dose_rate", "calculate_secondary_photon_dose", "calculate_transmission",
             "calculate_flux", "calculate_dose", "build_radial_grid", "importance_at", "auto_energy_bounds",
             "build_weight_windows_maybe", "grid_diagnostics"]


def test_module_registers_classes_then_functions_in_order():
    public = [name for name in vars(vc) if not name.startswith("_")]
    assert public == CLASSES + FUNCTIONS
    assert vc.__doc__ == ""
    import importlib
    assert importlib.import_module("vornel_core") is vc


def test_sub_interpreter_import_fails_cleanly():
    _interpreters = pytest.importorskip("_interpreters")
    interp = _interpreters.create()
    try:
        failure = _interpreters.run_string(interp, "import vornel_core")
    finally:
        _interpreters.destroy(interp)
    assert failure is not None and failure.type.__name__ == "ImportError"


def test_function_text_signatures():
    import inspect
    assert str(inspect.signature(vc.calculate_dose)) == "(layers, source, geometry, buildup=None)"
    assert str(inspect.signature(vc.Layer)) == "(thickness, material=None)"
    assert vc.calculate_flux.__doc__.startswith("Calculate uncollided flux per source particle for a Source.")


class TestLayer:
    @pytest.mark.parametrize("thickness, text", [(0, "0"), (-1, "-1"), (-1.5, "-1.5"), (float("nan"), "NaN")])
    def test_non_positive_thickness(self, thickness, text):
        with pytest.raises(ValueError, match=rf"^invalid layer thickness: {text} \(must be > 0\)$"):
            vc.Layer(thickness)

    def test_void_layer(self):
        layer = vc.Layer(2)
        assert (layer.thickness, layer.has_material, layer.material) == (2.0, False, None)
        assert repr(layer) == "Layer(thickness=2, void)"

    def test_material_is_copied_and_reported_before_thickness(self):
        mat = vc.Material({"Fe": 1.0}, 7.874)
        layer = vc.Layer(5.0, mat)
        assert layer.has_material and repr(layer) == "Layer(thickness=5, material=...)"
        assert layer.material is not layer.material
        assert repr(layer.material) == repr(mat)
        with pytest.raises(TypeError, match=r"^argument 'material': 'str' object cannot be converted to 'Material'$"):
            vc.Layer(-1, "Fe")

    def test_thickness_conversion_error_is_wrapped_with_cause(self):
        with pytest.raises(TypeError, match=r"^argument 'thickness': ") as info:
            vc.Layer("thick")
        assert isinstance(info.value.__cause__, TypeError)

    def test_read_only(self):
        with pytest.raises(AttributeError):
            vc.Layer(1.0).thickness = 2.0


class TestSource:
    def test_mono_and_spectrum(self):
        assert repr(vc.Source("neutron", 14.1e6)) == "Source(particle='neutron', energy=14100000 eV)"
        thermal = vc.Source("neutron", 0.0253)
        assert repr(thermal).endswith("energy=0 eV)") and thermal.energy == 0.0253
        spec = vc.Source("photon", [(1e6, 0.5), (2e6, 0.5)])
        assert spec.energy == [(1e6, 0.5), (2e6, 0.5)] and repr(spec).endswith("energy=2 lines)")
        assert repr(vc.Source("photon", [(1e6, 1)])).endswith("energy=1 lines)")
        assert repr(vc.Source("photon", [])).endswith("energy=0 lines)")

    @pytest.mark.parametrize("particle", ["Neutron", "gamma", ""])
    def test_particle_is_case_sensitive(self, particle):
        with pytest.raises(ValueError, match=rf"^particle must be 'neutron' or 'photon', got '{particle}'$"):
            vc.Source(particle, 1e6)

    def test_particle_must_be_str(self):
        with pytest.raises(TypeError, match=r"^argument 'particle': 'int' object cannot be converted to 'PyString'$"):
            vc.Source(1, 1e6)

    @pytest.mark.parametrize("energy", ["1e6", [[1e6, 1.0]], [(1e6,)], [(1e6, "w")], None, object()])
    def test_bad_energy(self, energy):
        with pytest.raises(TypeError, match=r"^energy must be a float or list of \(energy_eV, weight\) tuples$"):
            vc.Source("photon", energy)


class TestBinding:
    @pytest.mark.parametrize("call, text", [
        (lambda: vc.calculate_transmission([]), r"calculate_transmission\(\) missing 1 required positional argument: 'source'"),
        (lambda: vc.calculate_transmission(), r"missing 2 required positional arguments: 'layers' and 'source'"),
        (lambda: vc.calculate_transmission([], 1, 2), r"takes 2 positional arguments but 3 were given"),
        (lambda: vc.calculate_flux([], 1, 2, 3), r"takes from 2 to 3 positional arguments but 4 were given"),
        (lambda: vc.calculate_transmission([], source=1, bogus=2), r"got an unexpected keyword argument 'bogus'"),
        (lambda: vc.calculate_transmission([], 1, source=1), r"got multiple values for argument 'source'"),
    ])
    def test_binding_errors(self, call, text):
        with pytest.raises(TypeError, match=text):
            call()

    @pytest.mark.parametrize("layers, reason", [
        ("abc", "Can't extract `str` to `Vec`"),
        (3, "'int' object cannot be converted to 'PySequence'"),
        ([vc.Layer(1.0), 2], "'int' object cannot be converted to 'Layer'"),
    ])
    def test_layers_conversion(self, layers, reason):
        with pytest.raises(TypeError) as info:
            vc.calculate_transmission(layers, vc.Source("photon", 1e6))
        assert str(info.value) == f"argument 'layers': {reason}"

    def test_source_conversion(self):
        with pytest.raises(TypeError, match=r"^argument 'source': 'str' object cannot be converted to 'Source'$"):
            vc.calculate_flux([], "photon")


class TestGeometryAndOrder:
    GEOMETRY_MSG = 'invalid geometry "XY": must be one of ["AP", "PA", "RLAT", "LLAT", "ROT", "ISO"]'

    def test_geometry_checked_before_buildup_and_energy(self):
        src = vc.Source("photon", 1e6)
        for call in (lambda: vc.calculate_dose([], src, "XY", buildup=42),
                     lambda: vc.calculate_photon_dose_rate([], "1e6", "XY"),
                     lambda: vc.calculate_secondary_photon_dose([], src, "XY")):
            with pytest.raises(ValueError) as info:
                call()
            assert str(info.value) == self.GEOMETRY_MSG

    def test_lower_case_geometry_refused(self):
        with pytest.raises(ValueError, match=r'^invalid geometry "ap"'):
            vc.calculate_dose([], vc.Source("photon", 1e6), "ap")

    def test_energy_ev_type_error_is_not_wrapped(self):
        with pytest.raises(TypeError) as info:
            vc.calculate_photon_dose_rate([], "1e6", "AP")
        assert str(info.value) == "energy_ev must be a float or list of (energy_eV, weight) tuples"

    def test_buildup_type_for_energy_functions(self):
        with pytest.raises(TypeError, match=r"^argument 'buildup': 'int' object cannot be converted to 'BuildupModel'$"):
            vc.calculate_photon_uncollided_flux([], 1e6, 3)
        with pytest.raises(TypeError, match=r"^buildup must be BuildupModel, BuildupResult, or InterpolationResult$"):
            vc.calculate_flux([vc.Layer(1.0)], vc.Source("photon", 1e6), 3)

    def test_secondary_source_checks(self):
        with pytest.raises(ValueError, match="^calculate_secondary_photon_dose requires a neutron source$"):
            vc.calculate_secondary_photon_dose([], vc.Source("photon", [(1e6, 1.0)]), "AP")
        with pytest.raises(ValueError, match="^calculate_secondary_photon_dose requires a monoenergetic source$"):
            vc.calculate_secondary_photon_dose([], vc.Source("neutron", [(1e6, 1.0)]), "AP")


class TestNoConstructor:
    @pytest.mark.parametrize("name", ["CalcResult", "SecondaryGammaResult", "BuildupModel"])
    def test_no_constructor(self, name):
        with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
            getattr(vc, name)()


class TestBuildupModel:
    @pytest.mark.parametrize("model, text", [
        (vc.BuildupModel.none(), "BuildupModel.none()"),
        (vc.BuildupModel.linear(0.5), "BuildupModel.linear(a=0.5)"),
        (vc.BuildupModel.polynomial([]), "BuildupModel.polynomial(coeffs=[])"),
        (vc.BuildupModel.polynomial([2, 1e-5, 1.5e16, 0]), "BuildupModel.polynomial(coeffs=[2.0, 1e-5, 1.5e16, 0.0])"),
        (vc.BuildupModel.taylor(1, 0, 0), "BuildupModel.taylor(a=1, alpha1=0, alpha2=0)"),
        (vc.BuildupModel.constant(3), "BuildupModel.constant(value=3)"),
    ])
    def test_repr(self, model, text):
        assert repr(model) == text

    @pytest.mark.parametrize("call, name", [
        (lambda: vc.BuildupModel.linear("x"), "a"),
        (lambda: vc.BuildupModel.polynomial("12"), "coeffs"),
        (lambda: vc.BuildupModel.polynomial([1, "x"]), "coeffs"),
        (lambda: vc.BuildupModel.taylor(1, None, 0), "alpha1"),
        (lambda: vc.BuildupModel.constant([]), "value"),
    ])
    def test_argument_errors(self, call, name):
        with pytest.raises(TypeError, match=rf"^argument '{name}': "):
            call()


class TestQuantityAndDiagnostics:
    def test_quantity_repr(self):
        assert repr(vc.Quantity.flux()) == "Quantity.flux()"
        assert repr(vc.Quantity.dose("AP")) == 'Quantity.dose("AP")'
        assert repr(vc.Quantity.dose("a\"p")) == 'Quantity.dose("a\\"p")'
        assert repr(vc.Quantity.secondary_photon_dose("ISO")) == 'Quantity.secondary_photon_dose("ISO")'

    @pytest.mark.parametrize("grid", [[], [1.0]])
    def test_empty_grid(self, grid):
        d = vc.grid_diagnostics(grid, [vc.Layer(1.0)])
        assert (d.n_bins, d.min_bin_width_cm, d.max_bin_width_cm, d.bins_in_voids) == (0, 0.0, 0.0, 0)
        assert d.total_thickness_cm == 1.0

    def test_void_bins_and_boundaries(self):
        fe = vc.Material({"Fe": 1.0}, 7.874)
        layers = [vc.Layer(1.0), vc.Layer(1.0, fe), vc.Layer(2.0)]
        # midpoints 0.5 (void), 1.5 (iron), 3.0 (void), 5.0 (beyond the shield: counts nothing)
        d = vc.grid_diagnostics([0.0, 1.0, 2.0, 4.0, 6.0], layers)
        assert d.n_bins == 4 and d.bins_in_voids == 2
        assert (d.min_bin_width_cm, d.max_bin_width_cm, d.total_thickness_cm) == (1.0, 2.0, 4.0)
        d = vc.grid_diagnostics([0.5, 1.5], layers)
        assert d.bins_in_voids == 0  # midpoint exactly on the boundary belongs to the outer (iron) layer


def test_claimed_sequence_length_sizes_no_allocation():
    class LyingSequence:  # claims 2**61 items but has three
        def __len__(self):
            return 2**61

        def __getitem__(self, i):
            if i >= 3:
                raise IndexError(i)
            return 1.0

    with pytest.raises(IndexError):
        vc.BuildupModel.polynomial(LyingSequence())
