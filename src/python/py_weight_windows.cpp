// Weight-window planning: WeightWindowPlan, importance_at, build_radial_grid, auto_energy_bounds and
// build_weight_windows_maybe.
#include <string>
#include <vector>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "core/importance.hpp"
#include "core/quantity.hpp"
#include "core/radial_grid.hpp"
#include "core/ww_plan.hpp"
#include "functions.hpp"

namespace vornel::py {
namespace {

// These defaults match the values in the docstrings and are used when log_ratio_per_bin or
// min_bin_width_cm is omitted.
constexpr double default_log_ratio_per_bin = 1.0;
constexpr double default_min_bin_width_cm = 0.5;

// TypeCheck accepts the registered Quantity type. The out pointer refers into the boxed argument
// and stays valid only while that object lives, which covers the call that passed it.
bool arg_quantity(PyObject* obj, const char* name, const Quantity*& out) {
    if (!PyObject_TypeCheck(obj, class_types().quantity)) {
        // The type mismatch error is set first, then wrapped so that the message names the
        // argument.
        set_type_mismatch(obj, "Quantity");
        wrap_argument_error(name);
        return false;
    }
    out = &unbox<Quantity>(obj);
    return true;
}

// Any name that particle_from_name rejects gives a ValueError that quotes it, e.g. 'proton' gives
// "target_particle must be 'neutron' or 'photon', got 'proton'".
bool arg_target_particle(PyObject* obj, Particle& out) {
    std::string text;
    if (!arg_str(obj, "target_particle", text)) return false;
    if (const auto particle = particle_from_name(text)) {
        out = *particle;
        return true;
    }
    raise_value_error("target_particle must be 'neutron' or 'photon', got '" + text + "'");
    return false;
}

// An omitted optional float keeps its default.
bool arg_f64_or(PyObject* obj, const char* name, double fallback, double& out) {
    // out takes the fallback first, so an omitted argument (null slot) returns true with the
    // default. A given value overwrites it, or fails with arg_f64's error.
    out = fallback;
    return !obj || arg_f64(obj, name, out);
}

// Plan errors surface as ValueError with the core's message, not through raise_core.
PyObject* raise_plan_error(const PlanError& error) { return raise_value_error(plan_error_message(error)); }

// Builds a list of float lists, one row per outer vector. The Ref owns the outer list, so an early
// return on a failed row frees it along with the rows already placed.
PyObject* new_float_matrix(const std::vector<std::vector<double>>& rows) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    if (!list) return nullptr;
    for (std::size_t g = 0; g < rows.size(); ++g) {
        PyObject* row = new_float_list(rows[g]);
        if (!row) return nullptr;
        // PyList_SET_ITEM steals the row reference, so the row needs no separate release.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(g), row);
    }
    // release() hands the finished list to the caller without dropping its reference.
    return list.release();
}

// ---- WeightWindowPlan -----------------------------------------------------------------------

const WeightWindowPlan& plan_of(PyObject* self) { return unbox<WeightWindowPlan>(self); }

PyObject* plan_r_grid(PyObject* self, void*) {
    // Each access copies the vector into a fresh list, so changing the returned list does not
    // touch the plan.
    return guarded([&] { return new_float_list(plan_of(self).r_grid); });
}

PyObject* plan_energy_bounds(PyObject* self, void*) {
    return guarded([&] { return new_float_list(plan_of(self).energy_bounds); });
}

PyObject* plan_lower_bounds(PyObject* self, void*) {
    // Rows follow the outer vector of lower_bounds, one per energy group, as the getset doc states
    // (shape (nE, nr)).
    return guarded([&] { return new_float_matrix(plan_of(self).lower_bounds); });
}

PyObject* plan_tau_total(PyObject* self, void*) { return PyFloat_FromDouble(plan_of(self).tau_total); }

// n edges bound n-1 bins, e.g. {0, 2, 5} gives 2. An empty vector gives 0 instead of underflowing
// the unsigned subtraction.
std::size_t bins_of(const std::vector<double>& edges) { return edges.empty() ? 0 : edges.size() - 1; }

PyObject* plan_repr(PyObject* self) {
    return guarded([&] {
        const WeightWindowPlan& plan = plan_of(self);
        // Bin counts come from the edge vectors, and tau_total is printed with fmt_plain rather
        // than in exponent form.
        const std::string text = "WeightWindowPlan(n_r_bins=" + std::to_string(bins_of(plan.r_grid)) +
                                 ", n_e_bins=" + std::to_string(bins_of(plan.energy_bounds)) +
                                 ", tau_total=" + fmt_plain(plan.tau_total) + ")";
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

PyGetSetDef plan_getset[] = {
    {"r_grid", plan_r_grid, nullptr, "Radial bin edges (cm), strictly increasing, starting at 0.", nullptr},
    {"energy_bounds", plan_energy_bounds, nullptr, "Energy bin edges (eV), strictly increasing.", nullptr},
    {"lower_bounds", plan_lower_bounds, nullptr,
     "Lower WW bounds, shape `(nE, nr)`. Python transposes to\n`(nr, 1, 1, nE)` for OpenMC.", nullptr},
    {"tau_total", plan_tau_total, nullptr, "Effective \u03c4 across the shield (for diagnostics).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The type has no methods slot, and tp_new is no_constructor. Instances come from
// build_weight_windows_maybe, which boxes the plan into this type.
PyTypeObject* create_weight_window_plan_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<WeightWindowPlan>)},
        {Py_tp_repr, reinterpret_cast<void*>(plan_repr)},
        {Py_tp_getset, plan_getset},
        {Py_tp_doc,
         const_cast<char*>("Concrete, ready-to-attach WW plan returned by `build_weight_windows_maybe`.")},
        {0, nullptr},
    };
    // The plan is stored inline in the object and freed by boxed_dealloc. IMMUTABLETYPE and the
    // lack of BASETYPE keep the class fixed.
    PyType_Spec spec = {"vornel_core.WeightWindowPlan", sizeof(Boxed<WeightWindowPlan>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

// ---- functions ------------------------------------------------------------------------------

const char importance_at_doc[] =
    "importance_at(layers, source, quantity, r_cm)\n--\n\n"
    "Importance I(r) = response \u00d7 4\u03c0r\u00b2 at radius `r_cm`, for debugging and diagnostics.\n"
    "\n"
    "The response is the quantity's point-kernel value per source particle (flux, dose or\n"
    "secondary photon dose, no build-up) on the layers cut at `r_cm`; it is 1.0 at\n"
    "r_cm <= 0. Removing 4\u03c0r\u00b2 leaves the attenuation only.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    source: Source object.\n"
    "    quantity: Quantity driving the weight-window map.\n"
    "    r_cm: Radius in cm.\n"
    "\n"
    "Returns:\n"
    "    Float importance.";

// All four arguments are required. layers is converted into an owned vector, while source and
// quantity are pointers into the argument objects, which the caller keeps alive for the call.
PyObject* importance_at(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[4];
        std::vector<Layer> layers;
        const Source* source = nullptr;
        const Quantity* quantity = nullptr;
        double r = 0.0;
        // The || chain stops at the first failing bind or conversion, and that step's exception is
        // the one raised.
        if (!bind_arguments("importance_at", args, nargs, kwnames, {"layers", "source", "quantity", "r_cm"}, 4, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_source(a[1], "source", source) ||
            !arg_quantity(a[2], "quantity", quantity) || !arg_f64(a[3], "r_cm", r))
            return nullptr;
        const auto value = vornel::importance_at(layers, *source, *quantity, r);
        // A failed core evaluation is raised through raise_core, unlike the plan functions below,
        // which raise ValueError.
        if (!value) return raise_core(value.error());
        return PyFloat_FromDouble(*value);
    });
}

const char build_radial_grid_doc[] =
    "build_radial_grid(layers, source, quantity, log_ratio_per_bin=1.0, min_bin_width_cm=0.5)\n--\n\n"
    "Radial bin edges (cm) from 0 to the outer radius.\n"
    "\n"
    "Every layer boundary is an edge; between them an edge is placed at every\n"
    "`log_ratio_per_bin` of effective optical depth ln(I(0+)/I(r)). Bins narrower than\n"
    "`min_bin_width_cm` are merged away; the last edge is always the outer radius.\n"
    "\n"
    "Args:\n"
    "    layers: List of Layer objects, innermost first.\n"
    "    source: Source object.\n"
    "    quantity: Quantity driving the weight-window map.\n"
    "    log_ratio_per_bin: Optical depth per bin; 0, negative or non-finite keeps the\n"
    "        layer boundaries only.\n"
    "    min_bin_width_cm: Smallest bin width; 0 or negative merges nothing.\n"
    "\n"
    "Returns:\n"
    "    List of bin edges in cm.\n"
    "\n"
    "Raises:\n"
    "    ValueError: if the grid would need more than 100000 edges before merging\n"
    "        (too small a `log_ratio_per_bin`), or for an error of the point-kernel calculation.";

// Three of the five names are required. Omitted optional slots are null, so arg_f64_or fills them
// from the defaults above.
PyObject* build_radial_grid(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[5];
        std::vector<Layer> layers;
        const Source* source = nullptr;
        const Quantity* quantity = nullptr;
        double log_ratio = 0.0;
        double min_width = 0.0;
        if (!bind_arguments("build_radial_grid", args, nargs, kwnames,
                            {"layers", "source", "quantity", "log_ratio_per_bin", "min_bin_width_cm"}, 3, a) ||
            !arg_layers(a[0], "layers", layers) || !arg_source(a[1], "source", source) ||
            !arg_quantity(a[2], "quantity", quantity) ||
            !arg_f64_or(a[3], "log_ratio_per_bin", default_log_ratio_per_bin, log_ratio) ||
            !arg_f64_or(a[4], "min_bin_width_cm", default_min_bin_width_cm, min_width))
            return nullptr;
        const auto grid = vornel::build_radial_grid(layers, *source, *quantity, log_ratio, min_width);
        // Grid errors, such as too many edges, become ValueError through plan_error_message.
        if (!grid) return raise_plan_error(grid.error());
        return new_float_list(*grid);
    });
}

const char auto_energy_bounds_doc[] =
    "auto_energy_bounds(source, target_particle)\n--\n\n"
    "Auto energy bounds \u2014 see `vornel/ww-plan.md \u00a73`.";

// target_particle is converted before source, so when both are bad the target_particle error is
// the one reported. The core call returns no error, and its range is copied into a vector to build
// the float list.
PyObject* auto_energy_bounds(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        Particle target = Particle::Neutron;
        const Source* source = nullptr;
        if (!bind_arguments("auto_energy_bounds", args, nargs, kwnames, {"source", "target_particle"}, 2, a) ||
            !arg_target_particle(a[1], target) || !arg_source(a[0], "source", source))
            return nullptr;
        const auto bounds = vornel::auto_energy_bounds(*source, target);
        return new_float_list(std::vector<double>(bounds.begin(), bounds.end()));
    });
}

const char build_weight_windows_maybe_doc[] =
    "build_weight_windows_maybe(layers, source, quantity, target_particle, log_ratio_per_bin=1.0, "
    "min_bin_width_cm=0.5)\n--\n\n"
    "Top-level plan builder \u2014 returns None if the geometry is too thin to\n"
    "benefit from WW (skip-gate, \u00a75).";

// Four of the six names are required. The core result carries either a plan error or a possibly
// empty plan, and each case is handled in turn.
PyObject* build_weight_windows_maybe(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[6];
        Particle target = Particle::Neutron;
        std::vector<Layer> layers;
        const Source* source = nullptr;
        const Quantity* quantity = nullptr;
        double log_ratio = 0.0;
        double min_width = 0.0;
        if (!bind_arguments("build_weight_windows_maybe", args, nargs, kwnames,
                            {"layers", "source", "quantity", "target_particle", "log_ratio_per_bin",
                             "min_bin_width_cm"},
                            4, a) ||
            !arg_target_particle(a[3], target) || !arg_layers(a[0], "layers", layers) ||
            !arg_source(a[1], "source", source) || !arg_quantity(a[2], "quantity", quantity) ||
            !arg_f64_or(a[4], "log_ratio_per_bin", default_log_ratio_per_bin, log_ratio) ||
            !arg_f64_or(a[5], "min_bin_width_cm", default_min_bin_width_cm, min_width))
            return nullptr;
        auto plan = vornel::build_weight_windows_maybe(layers, *source, *quantity, target, log_ratio, min_width);
        // An error becomes ValueError. An empty result means no plan was made for this geometry
        // and returns None.
        if (!plan) return raise_plan_error(plan.error());
        if (!*plan) Py_RETURN_NONE;
        // The plan is moved out of the result into a new WeightWindowPlan object.
        return box(class_types().weight_window_plan, std::move(**plan));
    });
}

}  // namespace vornel::py
