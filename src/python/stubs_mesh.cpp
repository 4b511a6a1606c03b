// Temporary stand-ins until weight-window planning lands.
#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "functions.hpp"

namespace vornel::py {

// The class holds no data, and with no_constructor as tp_new Python code cannot create instances.
// It exposes no getters or repr.
PyTypeObject* create_weight_window_plan_type() {
    PyType_Slot slots[] = {{Py_tp_new, reinterpret_cast<void*>(no_constructor)}, {0, nullptr}};
    PyType_Spec spec = {"vornel_core.WeightWindowPlan", sizeof(PyObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

// For each name this defines name_doc, made of the signature plus "\n--\n\n", the marker CPython
// uses to read __text_signature__. It also defines a fastcall function that always raises
// NotImplementedError, e.g. "importance_at is not available in this build".
#define VORNEL_PENDING(name, sig)                                                             \
    const char name##_doc[] = sig "\n--\n\n";                                                 \
    PyObject* name(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {                      \
        PyErr_SetString(PyExc_NotImplementedError, #name " is not available in this build"); \
        return nullptr;                                                                       \
    }

// These are the four planning entry points, each with the signature its docstring advertises.
VORNEL_PENDING(build_radial_grid,
               "build_radial_grid(layers, source, quantity, log_ratio_per_bin=1.0, min_bin_width_cm=0.5)")
VORNEL_PENDING(importance_at, "importance_at(layers, source, quantity, r_cm)")
VORNEL_PENDING(auto_energy_bounds, "auto_energy_bounds(source, target_particle)")
VORNEL_PENDING(build_weight_windows_maybe,
               "build_weight_windows_maybe(layers, source, quantity, target_particle, log_ratio_per_bin=1.0, "
               "min_bin_width_cm=0.5)")

}  // namespace vornel::py
