// The ten point-kernel calculation functions: argument order, checks, then one core call each.
#include <array>
#include <string>

#include "convert.hpp"
#include "core/attenuation.hpp"
#include "core/flux_dose.hpp"
#include "core/format.hpp"
#include "core/secondary_gamma.hpp"
#include "functions.hpp"
#include "py_results.hpp"
#include "resolve_buildup.hpp"

namespace vornel::py {
namespace {

// Valid dose geometries. They are compared exactly and case-sensitively, so "ap" is rejected.
const std::array<std::string, 6> geometry_names = {"AP", "PA", "RLAT", "LLAT", "ROT", "ISO"};

// Linear search over the six names. If nothing matches, a ValueError quotes the given text and
// lists all six. Example: "iso" raises, "ISO" passes.
bool check_geometry(const std::string& geometry) {
    for (const auto& name : geometry_names)
        if (geometry == name) return true;
    raise_value_error("invalid geometry " + quoted(geometry) + ": must be one of " + quoted_list(geometry_names));
    return false;
}

// Every function uses the same fixed message here, and no argument name is passed. A bad energy
// reads the same whichever function was called.
bool arg_energy_ev(PyObject* obj, EnergySpec& out) {
    return convert_energy_spec(obj, "energy_ev must be a float or list of (energy_eV, weight) tuples", out);
}

// A failed core Result is turned into a Python exception by raise_core; a success becomes a new
// Python float.
PyObject* float_or_error(const Result<double>& r) {
    if (!r) return raise_core(r.error());
    return PyFloat_FromDouble(*r);
}

// Takes the Result by value so the FluxRecord can be moved into the new CalcResult without another
// copy.
PyObject* calc_result_or_error(Result<FluxRecord> r) {
    if (!r) return raise_core(r.error());
    return new_calc_result(std::move(*r));
}

// Shared body of the neutron and photon transmission-fraction functions. `name` appears in binding
// errors, and both parameters are required (2 of 2).
PyObject* transmission_fraction(const char* name, Particle particle, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        std::vector<Layer> layers;
        EnergySpec energy;
        if (!bind_arguments(name, args, nargs, kwnames, {"layers", "energy_ev"}, 2, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_energy_ev(a[1], energy))
            return nullptr;
        return float_or_error(transmission(layers, particle, energy));
    });
}

// Three parameters, two required. arg_buildup_model treats a null or None third slot as no
// build-up. The buildup is converted before the energy, so when both are invalid the buildup error
// is the one raised.
PyObject* uncollided_flux(const char* name, Particle particle, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[3];
        std::vector<Layer> layers;
        BuildupModel model;
        EnergySpec energy;
        if (!bind_arguments(name, args, nargs, kwnames, {"layers", "energy_ev", "buildup"}, 2, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_buildup_model(a[2], "buildup", model) ||
            !arg_energy_ev(a[1], energy))
            return nullptr;
        return calc_result_or_error(flux(layers, energy, particle, model));
    });
}

// Four parameters, three required. They are checked in this order: layers, geometry type, buildup
// type, geometry name, energy last. A wrong geometry name is therefore reported before a bad
// energy.
PyObject* dose_rate(const char* name, Particle particle, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[4];
        std::vector<Layer> layers;
        std::string geometry;
        BuildupModel model;
        EnergySpec energy;
        if (!bind_arguments(name, args, nargs, kwnames, {"layers", "energy_ev", "geometry", "buildup"}, 3, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_str(a[2], "geometry", geometry) ||
            !arg_buildup_model(a[3], "buildup", model) || !check_geometry(geometry) || !arg_energy_ev(a[1], energy))
            return nullptr;
        // The geometry string passed on here has already passed check_geometry, so the core only
        // ever sees one of the six names.
        return calc_result_or_error(dose(layers, energy, particle, model, geometry));
    });
}

}  // namespace

// ---- energy_ev functions --------------------------------------------------------------------

const char calculate_neutron_transmission_fraction_doc[] =
    "calculate_neutron_transmission_fraction(layers, energy_ev)\n--\n\n"
    "Calculate neutron transmission fraction through layers.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    energy_ev: Neutron energy in eV (float), or list of (energy_eV, weight) tuples.\n"
    "\n"
    "Returns:\n"
    "    Float in [0, 1] representing exp(-\u03a3(\u03a3_r,i \u00d7 t_i)), the pure material\n"
    "    attenuation without geometric spreading.";

// Fixes the particle to Neutron and passes the public name for use in argument errors.
PyObject* calculate_neutron_transmission_fraction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames) {
    return transmission_fraction("calculate_neutron_transmission_fraction", Particle::Neutron, args, nargs, kwnames);
}

const char calculate_photon_transmission_fraction_doc[] =
    "calculate_photon_transmission_fraction(layers, energy_ev)\n--\n\n"
    "Calculate photon transmission fraction through layers.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    energy_ev: Photon energy in eV (float), or list of (energy_eV, weight) tuples.\n"
    "\n"
    "Returns:\n"
    "    Float in [0, 1] representing exp(-\u03a3(\u03bc_i \u00d7 t_i)), the pure material\n"
    "    attenuation without geometric spreading.";

PyObject* calculate_photon_transmission_fraction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                 PyObject* kwnames) {
    return transmission_fraction("calculate_photon_transmission_fraction", Particle::Photon, args, nargs, kwnames);
}

// Shared docstring body. String-literal concatenation joins it after each function's own
// "signature\n--\n\n" header, which CPython reads as the text signature.
#define VORNEL_FLUX_DOC(particle)                                                                       \
    "Calculate " particle " uncollided flux per source particle at the outer surface.\n"               \
    "\n"                                                                                                \
    "Returns 1 / (4\u03c0R\u00b2) \u00d7 exp(-\u03a3(\u03a3_r,i \u00d7 t_i)) \u00d7 B, normalised to a unit source.\n" \
    "Apply an absolute strength via `CalcResult.scale(strength)` post-hoc.\n"                          \
    "\n"                                                                                                \
    "Args:\n"                                                                                           \
    "    layers: List of Layer objects, innermost first.\n"                                            \
    "    energy_ev: Energy in eV (float), or list of (energy_eV, weight) tuples.\n"                    \
    "    buildup: Optional BuildupModel (default: no buildup, B=1).\n"                                 \
    "\n"                                                                                                \
    "Returns:\n"                                                                                        \
    "    CalcResult with flux per source particle (dose is None)."

const char calculate_neutron_uncollided_flux_doc[] =
    "calculate_neutron_uncollided_flux(layers, energy_ev, buildup=None)\n--\n\n" VORNEL_FLUX_DOC("neutron");
const char calculate_photon_uncollided_flux_doc[] =
    "calculate_photon_uncollided_flux(layers, energy_ev, buildup=None)\n--\n\n" VORNEL_FLUX_DOC("photon");

PyObject* calculate_neutron_uncollided_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return uncollided_flux("calculate_neutron_uncollided_flux", Particle::Neutron, args, nargs, kwnames);
}

PyObject* calculate_photon_uncollided_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return uncollided_flux("calculate_photon_uncollided_flux", Particle::Photon, args, nargs, kwnames);
}

#define VORNEL_DOSE_DOC(particle)                                                                    \
    "Calculate " particle " dose per source particle at the outer surface.\n"                       \
    "\n"                                                                                             \
    "Apply an absolute source strength afterwards with `CalcResult.scale(strength)`.\n"             \
    "\n"                                                                                             \
    "Args:\n"                                                                                        \
    "    layers: List of Layer objects, innermost first.\n"                                         \
    "    energy_ev: Energy in eV (float), or list of (energy_eV, weight) tuples.\n"                 \
    "    geometry: Dose geometry, one of \"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", \"ISO\".\n" \
    "    buildup: Optional BuildupModel (default: no buildup, B=1).\n"                              \
    "\n"                                                                                             \
    "Returns:\n"                                                                                     \
    "    CalcResult with flux and dose (Sv) per source particle."

const char calculate_neutron_dose_rate_doc[] =
    "calculate_neutron_dose_rate(layers, energy_ev, geometry, buildup=None)\n--\n\n" VORNEL_DOSE_DOC("neutron");
const char calculate_photon_dose_rate_doc[] =
    "calculate_photon_dose_rate(layers, energy_ev, geometry, buildup=None)\n--\n\n" VORNEL_DOSE_DOC("photon");

PyObject* calculate_neutron_dose_rate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return dose_rate("calculate_neutron_dose_rate", Particle::Neutron, args, nargs, kwnames);
}

PyObject* calculate_photon_dose_rate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return dose_rate("calculate_photon_dose_rate", Particle::Photon, args, nargs, kwnames);
}

// ---- Source functions -----------------------------------------------------------------------

const char calculate_transmission_doc[] =
    "calculate_transmission(layers, source)\n--\n\n"
    "Calculate transmission fraction for a Source.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    source: Source (particle and energy or line spectrum).\n"
    "\n"
    "Returns:\n"
    "    Float in [0, 1]: exp(-optical thickness), or its emission-weighted mean for a spectrum.";

// The Source supplies both the particle and the energy. Only a pointer to it is held, and it is
// used within this call.
PyObject* calculate_transmission(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        std::vector<Layer> layers;
        const Source* source = nullptr;
        if (!bind_arguments("calculate_transmission", args, nargs, kwnames, {"layers", "source"}, 2, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_source(a[1], "source", source))
            return nullptr;
        // A line-spectrum Source is passed on whole as its energy spec. The docstring says the
        // core then returns the emission-weighted mean transmission.
        return float_or_error(transmission(layers, source->particle, source->energy));
    });
}

const char calculate_flux_doc[] =
    "calculate_flux(layers, source, buildup=None)\n--\n\n"
    "Calculate uncollided flux per source particle for a Source.\n"
    "\n"
    "Apply an absolute source strength afterwards with `CalcResult.scale(strength)`.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    source: Source (particle and energy or line spectrum).\n"
    "    buildup: Optional BuildupModel, BuildupResult (its \"flux-{particle}\" factor)\n"
    "        or InterpolationResult (its value); default no build-up (B=1).\n"
    "\n"
    "Returns:\n"
    "    CalcResult with flux per source particle (dose is None).";

// The buildup key depends on the Source's particle, so the Source is converted before the buildup
// is resolved. Example: if particle_name gives "photon", the key is "flux-photon".
PyObject* calculate_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[3];
        std::vector<Layer> layers;
        const Source* source = nullptr;
        BuildupModel model;
        if (!bind_arguments("calculate_flux", args, nargs, kwnames, {"layers", "source", "buildup"}, 2, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_source(a[1], "source", source))
            return nullptr;
        const std::string key = "flux-" + std::string(particle_name(source->particle));
        // resolve_buildup turns the optional third argument into a BuildupModel, using `key` to
        // pick the factor. On failure it has already set the Python error.
        if (!resolve_buildup(a[2], key, model)) return nullptr;
        return calc_result_or_error(flux(layers, source->energy, source->particle, model));
    });
}

const char calculate_dose_doc[] =
    "calculate_dose(layers, source, geometry, buildup=None)\n--\n\n"
    "Calculate dose per source particle for a Source.\n"
    "\n"
    "Apply an absolute source strength afterwards with `CalcResult.scale(strength)`.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    source: Source (particle and energy or line spectrum).\n"
    "    geometry: Dose geometry, one of \"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", \"ISO\".\n"
    "    buildup: Optional BuildupModel, BuildupResult (its \"dose-{geometry}-{particle}\"\n"
    "        factor) or InterpolationResult (its value); default no build-up (B=1).\n"
    "\n"
    "Returns:\n"
    "    CalcResult with flux and dose (Sv) per source particle.";

// The geometry is validated before the key is built, so the key only ever contains one of the six
// names. Example: geometry "AP" with a source whose particle name is "neutron" gives
// "dose-AP-neutron".
PyObject* calculate_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[4];
        std::vector<Layer> layers;
        const Source* source = nullptr;
        std::string geometry;
        BuildupModel model;
        if (!bind_arguments("calculate_dose", args, nargs, kwnames, {"layers", "source", "geometry", "buildup"}, 3,
                            a) ||
            !arg_layers(a[0], "layers", layers) || !arg_source(a[1], "source", source) ||
            !arg_str(a[2], "geometry", geometry) || !check_geometry(geometry))
            return nullptr;
        const std::string key = "dose-" + geometry + "-" + std::string(particle_name(source->particle));
        if (!resolve_buildup(a[3], key, model)) return nullptr;
        return calc_result_or_error(dose(layers, source->energy, source->particle, model, geometry));
    });
}

const char calculate_secondary_photon_dose_doc[] =
    "calculate_secondary_photon_dose(layers, source, geometry, neutron_buildup=None)\n--\n\n"
    "Calculate coupled neutron \u2192 secondary photon dose per source particle.\n"
    "\n"
    "Neutrons captured (and otherwise absorbed with photon emission) in each material layer\n"
    "emit photons from the layer's mid-radius; their uncollided dose at the outer surface is\n"
    "added to the neutron dose. Apply an absolute source strength afterwards with\n"
    "`SecondaryGammaResult.scale(strength)`.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    source: Monoenergetic neutron Source object.\n"
    "    geometry: Dose geometry, one of \"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", \"ISO\".\n"
    "    neutron_buildup: Optional BuildupModel, BuildupResult (its \"dose-{geometry}-neutron\"\n"
    "        factor) or InterpolationResult for the neutron flux; default none.\n"
    "\n"
    "Returns:\n"
    "    SecondaryGammaResult with the neutron, secondary photon and total doses (Sv).";

// Checks run in this order: binding, layers, source, geometry, then particle and energy kind, then
// buildup. A photon or spectral source is refused before its buildup argument is looked at.
PyObject* calculate_secondary_photon_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[4];
        std::vector<Layer> layers;
        const Source* source = nullptr;
        std::string geometry;
        BuildupModel model;
        if (!bind_arguments("calculate_secondary_photon_dose", args, nargs, kwnames,
                            {"layers", "source", "geometry", "neutron_buildup"}, 3, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_source(a[1], "source", source) ||
            !arg_str(a[2], "geometry", geometry) || !check_geometry(geometry))
            return nullptr;
        if (source->particle != Particle::Neutron)
            return raise_value_error("calculate_secondary_photon_dose requires a neutron source");
        if (!source->energy.mono)
            return raise_value_error("calculate_secondary_photon_dose requires a monoenergetic source");
        // The key always ends in "neutron", which matches the particle checked above. Example:
        // geometry "ROT" gives "dose-ROT-neutron".
        if (!resolve_buildup(a[3], "dose-" + geometry + "-neutron", model)) return nullptr;
        // Only the scalar `energy.energy` is passed. It is meaningful here because `mono` was
        // checked above.
        auto result = compute_secondary_gamma(layers, source->energy.energy, geometry, model);
        if (!result) return raise_core(result.error());
        return new_secondary_gamma_result(std::move(*result));
    });
}

}  // namespace vornel::py
