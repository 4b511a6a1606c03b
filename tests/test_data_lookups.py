"""The data lookups of vornel.data: masses, abundances, cross sections, dose coefficients.

Reference values: AME masses and IUPAC representative isotopic compositions (as the tables quote
them), ICRP Publication 116 dose coefficients, evaluated thermal cross sections (Sears 1992 neutron
scattering lengths, Mughabghab's Atlas of Neutron Resonances 2018).
"""

import math

import pytest
import vornel_core

from vornel import data

# Z = 1..92. Without natural abundance: Tc, Pm, and Po..Pa apart from Th.
SYMBOLS = (
    "H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr "
    "Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm "
    "Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U"
).split()
WITHOUT_ABUNDANCE = {"Tc", "Pm", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Pa"}


def value_error(call, *args):
    with pytest.raises(ValueError) as info:
        call(*args)
    return info.value.args


# --- masses and abundances -----------------------------------------------------------------------


@pytest.mark.parametrize(
    ("nuclide", "mass"),
    [("H1", 1.007825), ("C12", 12.0), ("O16", 15.994915), ("K40", 39.963998), ("Fe56", 55.934936),
     ("Tc99", 98.906255), ("Pb208", 207.976652), ("U235", 235.04393), ("U238", 238.050788),
     ("Cm246", 246.067224)],
)
def test_atomic_masses_as_tabulated(nuclide, mass):
    assert data.atomic_mass(nuclide) == mass


@pytest.mark.parametrize("name", ["Co60", "fe56", "FE56", "Fe", "", "Fe56\x00", "Cd115_m1"])
def test_unknown_nuclide_names_the_text_as_given(name):
    assert value_error(data.atomic_mass, name) == (f"unknown nuclide: {name}",)


@pytest.mark.parametrize(
    ("element", "composition"),
    [
        ("H", [("H1", 0.999885), ("H2", 0.000115)]),
        ("He", [("He3", 1.34e-06), ("He4", 0.99999866)]),
        ("B", [("B10", 0.199), ("B11", 0.801)]),
        ("O", [("O16", 0.99757), ("O17", 0.00038), ("O18", 0.00205)]),
        ("K", [("K39", 0.932581), ("K40", 0.000117), ("K41", 0.067302)]),
        ("Fe", [("Fe54", 0.05845), ("Fe56", 0.91754), ("Fe57", 0.02119), ("Fe58", 0.00282)]),
        ("Ta", [("Ta180", 0.0001201), ("Ta181", 0.9998799)]),
        ("Th", [("Th232", 1.0)]),
        ("U", [("U234", 5.4e-05), ("U235", 0.007204), ("U238", 0.992742)]),
        ("Bi", [("Bi209", 1.0)]),
    ],
)
def test_natural_abundances_in_mass_number_order(element, composition):
    assert data.natural_abundances(element) == composition


def test_abundance_table_covers_the_stable_elements():
    known = [s for s in SYMBOLS if s not in WITHOUT_ABUNDANCE]
    assert len(known) == 83
    for symbol in known:
        pairs = data.natural_abundances(symbol)
        assert math.fsum(f for _, f in pairs) == pytest.approx(1.0, abs=1e-9), symbol
        assert all(data.element_of(n) == symbol and data.atomic_mass(n) > 0 for n, _ in pairs), symbol
        numbers = [int(n[len(symbol):]) for n, _ in pairs]
        assert numbers == sorted(numbers), symbol


@pytest.mark.parametrize("symbol", sorted(WITHOUT_ABUNDANCE | {"Pu", "Og", "fe", "", "Fe56"}))
def test_no_abundances(symbol):
    assert value_error(data.natural_abundances, symbol) == (f"unknown element: {symbol}",)


def test_abundances_are_a_fresh_list():
    data.natural_abundances("Fe").clear()
    assert len(data.natural_abundances("Fe")) == 4


@pytest.mark.parametrize(
    ("name", "element"),
    [("Fe56", "Fe"), ("U235", "U"), ("H1", "H"), ("Fe", "Fe"), ("fe56", "fe56"), ("Fe56m", "Fe56m"),
     ("Cd115_m1", "Cd115_m1"), ("Fe99999999999", "Fe99999999999"), ("Fe4294967295", "Fe"), ("", "")],
)
def test_element_of(name, element):
    assert data.element_of(name) == element


# --- cross sections and dose coefficients --------------------------------------------------------


def test_photon_cross_section_of_hydrogen_at_1_mev():
    # Klein-Nishina per electron at 1 MeV is 0.2112 b; hydrogen's binding changes it by < 0.1 %.
    assert data.photon_cross_section("H", 1e6) == pytest.approx(0.2111, rel=1e-3)


@pytest.mark.parametrize(
    ("element", "energy", "message"),
    [
        ("Fe", 0.5, "energy 0.5 eV is outside data range [1, 100000000000] for nuclide Fe"),
        ("Fe", 1.5e11, "energy 150000000000 eV is outside data range [1, 100000000000] for nuclide Fe"),
        ("Fe", 0.0, "energy 0 eV is outside data range [1, 100000000000] for nuclide Fe"),
        ("Og", 1e6, "unknown element: Og"),  # a known element without a row
        ("fe", 1e6, "unknown element: fe"),
        ("Fe56", 1e6, "unknown element: Fe56"),
    ],
)
def test_photon_lookup_errors(element, energy, message):
    assert value_error(data.photon_cross_section, element, energy) == (message,)


@pytest.mark.parametrize(
    ("nuclide", "energy", "message"),
    [
        ("H1", 3e7, "energy 30000000 eV is outside data range [0.00001, 20000000] for nuclide H1"),
        ("H1", 1e-6, "energy 0.000001 eV is outside data range [0.00001, 20000000] for nuclide H1"),
        ("Xx1", 1.0, "unknown nuclide: Xx1"),
        ("h1", 1.0, "unknown nuclide: h1"),
    ],
)
def test_neutron_lookup_errors(nuclide, energy, message):
    assert value_error(data.neutron_cross_section, nuclide, energy) == (message,)


@pytest.mark.parametrize(
    ("particle", "geometry", "energy", "coefficient"),
    [
        ("photon", "AP", 1e4, 0.0685),
        ("photon", "AP", 1e6, 4.49),
        ("photon", "ap", 1e6, 4.49),  # geometry matched after upper-casing
        ("photon", "Ap", 1e6, 4.49),
        ("photon", "AP", 1e10, 90.4),
        ("photon", "PA", 1e4, 0.0184),
        ("neutron", "AP", 0.001, 3.09),
        ("neutron", "AP", 1e10, 933.0),
        ("neutron", "ISO", 0.001, 1.29),
        ("neutron", "RLAT", 0.001, 0.893),
    ],
)
def test_icrp116_dose_coefficients(particle, geometry, energy, coefficient):
    assert data.dose_coefficient(particle, geometry, energy) == pytest.approx(coefficient, rel=1e-12)


def test_dose_coefficient_interpolates_log_log_between_tabulated_energies():
    # 1.117 and 1.33 MeV are neighbouring energies of the ICRP 116 photon grid.
    lo, hi = data.dose_coefficient("photon", "AP", 1.117e6), data.dose_coefficient("photon", "AP", 1.33e6)
    mid = math.sqrt(1.117e6 * 1.33e6)
    assert data.dose_coefficient("photon", "AP", mid) == pytest.approx(math.sqrt(lo * hi), rel=1e-12)


@pytest.mark.parametrize(
    ("particle", "geometry", "energy", "message"),
    [
        ("photon", "XY", 1e6, "unknown dose geometry: XY (expected AP, PA, RLAT, LLAT, ROT, or ISO)"),
        ("photon", "AP", 5e3, "energy 5000 eV is outside data range [10000, 10000000000] for nuclide photon dose AP"),
        ("photon", "ap", 5e3, "energy 5000 eV is outside data range [10000, 10000000000] for nuclide photon dose ap"),
        ("neutron", "ISO", 2e10,
         "energy 20000000000 eV is outside data range [0.001, 10000000000] for nuclide neutron dose ISO"),
        ("electron", "AP", 1e6, "particle must be 'neutron' or 'photon', got 'electron'"),
    ],
)
def test_dose_lookup_errors(particle, geometry, energy, message):
    assert value_error(data.dose_coefficient, particle, geometry, energy) == (message,)


@pytest.mark.parametrize(
    ("call", "args", "text"),
    [
        (data.photon_cross_section, ("Fe", "1e6"), "argument 'energy_ev': must be real number, not str"),
        (data.photon_cross_section, (26, 1e6), "argument 1 must be str, not int"),
        (data.dose_coefficient, ("photon", "AP", None), "argument 'energy_ev': must be real number, not NoneType"),
        (data.atomic_mass, (b"Fe56",), "argument 1 must be str, not bytes"),
    ],
)
def test_argument_types(call, args, text):
    with pytest.raises(TypeError, match=text):
        call(*args)


def test_keyword_arguments_and_integer_energies():
    assert data.photon_cross_section(element="Pb", energy_ev=1_000_000) == data.photon_cross_section("Pb", 1e6)
    assert data.dose_coefficient(particle="photon", geometry="AP", energy_ev=10**6) == 4.49


# --- mass attenuation ----------------------------------------------------------------------------


def test_mass_attenuation_of_an_element_uses_its_atomic_weight():
    weight = sum(f * data.atomic_mass(n) for n, f in data.natural_abundances("Pb"))
    expected = data.photon_cross_section("Pb", 1e6) * 1e-24 * 6.02214076e23 / weight
    assert data.mass_attenuation("Pb", 1e6) == pytest.approx(expected, rel=1e-13)


@pytest.mark.parametrize(
    ("composition", "density", "thickness"),
    [({"H2O": 1.0}, 1.0, 30.0), ({"Fe": 0.98, "C": 0.02}, 7.85, 5.0), ({"Pb": 1.0}, 11.35, 2.0)],
)
@pytest.mark.parametrize("energy", [1e5, 6.62e5, 5e6])
def test_mass_attenuation_matches_the_engine(composition, density, thickness, energy):
    material = vornel_core.Material(composition, density)
    layer = vornel_core.Layer(thickness, material)
    transmission = vornel_core.calculate_photon_transmission_fraction([layer], energy)
    assert data.mass_attenuation(material, energy) * density * thickness == pytest.approx(-math.log(transmission), rel=1e-12)


def test_mass_attenuation_of_a_formula_equals_its_material():
    assert data.mass_attenuation("H2O", 1e6) == data.mass_attenuation(vornel_core.Material({"H2O": 1.0}, 2.0), 1e6)


@pytest.mark.parametrize(
    ("material", "energy", "error", "text"),
    [
        ("Tc", 1e6, ValueError, "unknown element: Tc"),
        ("Pb", 0.5, ValueError, "energy 0.5 eV is outside data range [1, 100000000000] for nuclide Pb"),
        (42, 1e6, TypeError, "material must be a vornel_core.Material or a str, not int"),
    ],
)
def test_mass_attenuation_errors(material, energy, error, text):
    with pytest.raises(error) as info:
        data.mass_attenuation(material, energy)
    assert info.value.args == (text,)
