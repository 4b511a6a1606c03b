// The module-level functions (METH_FASTCALL | METH_KEYWORDS) and their docstrings.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vornel::py {

// Each use declares one fastcall entry point and its docstring array. The entry point takes an
// unused self, the argument vector, the positional count and the keyword-name tuple. VORNEL_ENTRY
// in module.cpp pastes the same name with name##_doc, so every name listed here must also be
// defined with its _doc array.
#define VORNEL_FN(name) \
    PyObject* name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames); \
    extern const char name##_doc[]

VORNEL_FN(calculate_neutron_transmission_fraction);
VORNEL_FN(calculate_photon_transmission_fraction);
VORNEL_FN(calculate_neutron_uncollided_flux);
VORNEL_FN(calculate_photon_uncollided_flux);
VORNEL_FN(calculate_neutron_dose_rate);
VORNEL_FN(calculate_photon_dose_rate);
VORNEL_FN(calculate_secondary_photon_dose);
VORNEL_FN(calculate_transmission);
VORNEL_FN(calculate_flux);
VORNEL_FN(calculate_dose);
VORNEL_FN(build_radial_grid);
VORNEL_FN(importance_at);
VORNEL_FN(auto_energy_bounds);
VORNEL_FN(build_weight_windows_maybe);
VORNEL_FN(grid_diagnostics);

#undef VORNEL_FN

}  // namespace vornel::py
