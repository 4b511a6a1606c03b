// Quantity (what drives a weight-window map), GridDiagnostics and grid_diagnostics().
#include <string>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "core/grid_diagnostics.hpp"
#include "core/quantity.hpp"
#include "functions.hpp"

namespace vornel::py {
namespace {

using Kind = Quantity::Kind;

PyObject* quantity_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        // Binding against an empty name list with zero required is how flux() enforces taking no
        // arguments.
        if (!bind_arguments("flux", args, nargs, kwnames, {}, 0, nullptr)) return nullptr;
        // Flux carries an empty geometry string.
        return box(class_types().quantity, Quantity{Kind::Flux, {}});
    });
}

template <Kind K>
PyObject* quantity_with_geometry(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        Quantity q{K, {}};
        // The geometry string is stored exactly as given, with no check of its value here; arg_str
        // runs only if binding succeeded.
        if (!bind_arguments(name, args, nargs, kwnames, {"geometry"}, 1, a) || !arg_str(a[0], "geometry", q.geometry))
            return nullptr;
        return box(class_types().quantity, std::move(q));
    });
}

PyObject* quantity_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return quantity_with_geometry<Kind::Dose>("dose", args, nargs, kwnames);
}

PyObject* quantity_secondary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return quantity_with_geometry<Kind::SecondaryPhotonDose>("secondary_photon_dose", args, nargs, kwnames);
}

PyObject* quantity_repr(PyObject* self) {
    return guarded([&] {
        const Quantity& q = unbox<Quantity>(self);
        // Starts from the flux text and lets each matching kind replace it, so dose("AP") prints
        // as Quantity.dose( plus quoted("AP") plus ); any other kind prints as flux.
        std::string text = "Quantity.flux()";
        if (q.kind == Kind::Dose) text = "Quantity.dose(" + quoted(q.geometry) + ")";
        if (q.kind == Kind::SecondaryPhotonDose) text = "Quantity.secondary_photon_dose(" + quoted(q.geometry) + ")";
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

// The macro expands to two initializers, the cast function and its flags; METH_CLASS passes the
// class as the first parameter, which these functions ignore because the type cannot be
// subclassed.
#define VORNEL_CLASS(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), \
                         METH_FASTCALL | METH_KEYWORDS | METH_CLASS

PyMethodDef quantity_methods[] = {
    {"flux", VORNEL_CLASS(quantity_flux), "flux()\n--\n\n"},
    {"dose", VORNEL_CLASS(quantity_dose), "dose(geometry)\n--\n\n"},
    {"secondary_photon_dose", VORNEL_CLASS(quantity_secondary), "secondary_photon_dose(geometry)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

#undef VORNEL_CLASS

const char quantity_doc[] =
    "The tally quantity driving the WW map.\n"
    "\n"
    "Construct via classmethods:\n"
    "`Quantity.flux()`, `Quantity.dose(\"AP\")`,\n"
    "`Quantity.secondary_photon_dose(\"AP\")`.";

// ---- GridDiagnostics ------------------------------------------------------------------------

template <class T, T GridDiagnostics::*Field>
PyObject* diag_get(PyObject* self, void*) {
    // Field is a member pointer chosen at compile time, and T picks the conversion: double fields
    // become Python floats, the size_t fields become Python ints.
    const T v = unbox<GridDiagnostics>(self).*Field;
    if constexpr (std::is_same_v<T, double>) {
        return PyFloat_FromDouble(v);
    } else {
        return PyLong_FromSize_t(v);
    }
}

using GD = GridDiagnostics;

// Each entry instantiates diag_get for one field; there are no setters or docstrings, so all five
// attributes are read-only and undocumented.
PyGetSetDef diag_getset[] = {
    {"n_bins", diag_get<std::size_t, &GD::n_bins>, nullptr, nullptr, nullptr},
    {"min_bin_width_cm", diag_get<double, &GD::min_bin_width_cm>, nullptr, nullptr, nullptr},
    {"max_bin_width_cm", diag_get<double, &GD::max_bin_width_cm>, nullptr, nullptr, nullptr},
    {"bins_in_voids", diag_get<std::size_t, &GD::bins_in_voids>, nullptr, nullptr, nullptr},
    {"total_thickness_cm", diag_get<double, &GD::total_thickness_cm>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const char grid_diagnostics_doc[] =
    "grid_diagnostics(r_grid, layers)\n--\n\n"
    "Diagnostics on a grid. `r_grid` is a list of bin edges; `layers` is the\n"
    "original layer list (used to count void bins).";

// Both inputs are fully converted, r_grid to doubles and layers through arg_layers, before any
// diagnostics are computed; a bad element in either fails the call first.
PyObject* grid_diagnostics(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        std::vector<double> r_grid;
        std::vector<Layer> layers;
        if (!bind_arguments("grid_diagnostics", args, nargs, kwnames, {"r_grid", "layers"}, 2, a) ||
            !arg_f64_list(a[0], "r_grid", r_grid) || !arg_layers(a[1], "layers", layers))
            return nullptr;
        // The core result is boxed as a new GridDiagnostics, which is the only way this module
        // creates one.
        return box(class_types().grid_diagnostics, vornel::grid_diagnostics(r_grid, layers));
    });
}

PyTypeObject* create_quantity_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<Quantity>)},
        {Py_tp_repr, reinterpret_cast<void*>(quantity_repr)},
        {Py_tp_methods, quantity_methods},
        {Py_tp_doc, const_cast<char*>(quantity_doc)},
        {0, nullptr},
    };
    PyType_Spec spec = {"vornel_core.Quantity", sizeof(Boxed<Quantity>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

PyTypeObject* create_grid_diagnostics_type() {
    // There is no repr or doc slot; the getset table is the only interface, and instances come
    // only from grid_diagnostics.
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<GridDiagnostics>)},
        {Py_tp_getset, diag_getset},
        {0, nullptr},
    };
    PyType_Spec spec = {"vornel_core.GridDiagnostics", sizeof(Boxed<GridDiagnostics>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py
