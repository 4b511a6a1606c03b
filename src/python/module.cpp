// Module initialisation: twelve classes, then fifteen functions, in registration order.
#include <cstring>

#include "class_types.hpp"
#include "convert.hpp"
#include "functions.hpp"

namespace vornel::py {

// A function-local static gives one ClassTypes per process, built on the first call. add_class
// fills its slots during init, and is_buildup_result and the constructors later read them, so
// those lookups see null slots until module init has run.
ClassTypes& class_types() {
    static ClassTypes types;
    return types;
}

namespace {

// Casting through void (*)() turns the four-argument fastcall signature into PyCFunction without a
// direct incompatible function-pointer cast. The METH_FASTCALL | METH_KEYWORDS flags tell the
// interpreter how to call it back.
#define VORNEL_ENTRY(name) {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(name)), \
                            METH_FASTCALL | METH_KEYWORDS, name##_doc}

// The all-null entry at the end is the sentinel that PyModule_AddFunctions stops at. Entries after
// it would never be registered.
PyMethodDef module_functions[] = {
    VORNEL_ENTRY(calculate_neutron_transmission_fraction),
    VORNEL_ENTRY(calculate_photon_transmission_fraction),
    VORNEL_ENTRY(calculate_neutron_uncollided_flux),
    VORNEL_ENTRY(calculate_photon_uncollided_flux),
    VORNEL_ENTRY(calculate_neutron_dose_rate),
    VORNEL_ENTRY(calculate_photon_dose_rate),
    VORNEL_ENTRY(calculate_secondary_photon_dose),
    VORNEL_ENTRY(calculate_transmission),
    VORNEL_ENTRY(calculate_flux),
    VORNEL_ENTRY(calculate_dose),
    VORNEL_ENTRY(build_radial_grid),
    VORNEL_ENTRY(importance_at),
    VORNEL_ENTRY(auto_energy_bounds),
    VORNEL_ENTRY(build_weight_windows_maybe),
    VORNEL_ENTRY(grid_diagnostics),
    {nullptr, nullptr, 0, nullptr},
};

#undef VORNEL_ENTRY

// An m_size of -1 means the module keeps no per-module state. Its state lives in the process-wide
// class_types() instead.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "vornel_core", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// The type is created only while its slot is still null, so a repeated init reuses the existing
// type object. A null result leaves create's exception set. The attribute name is the text after
// the last dot of tp_name, so "vornel_core.BuildupResult" is registered as "BuildupResult".
// PyModule_AddObjectRef adds its own reference, and the slot keeps the one from create.
bool add_class(PyObject* module, PyTypeObject*& slot, PyTypeObject* (*create)()) {
    if (!slot) slot = create();
    if (!slot) return false;
    const char* dot = std::strrchr(slot->tp_name, '.');
    return PyModule_AddObjectRef(module, dot ? dot + 1 : slot->tp_name, reinterpret_cast<PyObject*>(slot)) == 0;
}

// init_fault_type runs before the module object exists; if it fails, nothing else is created. The
// module is held in a Ref, so every early return below drops it, and release() hands it over only
// after every class and function was added.
PyObject* init_module() {
    if (!init_fault_type()) return nullptr;
    Ref module(PyModule_Create(&module_def));
    if (!module) return nullptr;
    ClassTypes& t = class_types();
    // && short-circuits, so the first class that fails stops registration and its exception is
    // returned to the import. The order here is the registration order.
    const bool classes_ok = add_class(module.get(), t.material, create_material_type) &&
                            add_class(module.get(), t.layer, create_layer_type) &&
                            add_class(module.get(), t.calc_result, create_calc_result_type) &&
                            add_class(module.get(), t.buildup_model, create_buildup_model_type) &&
                            add_class(module.get(), t.secondary_gamma_result, create_secondary_gamma_result_type) &&
                            add_class(module.get(), t.source, create_source_type) &&
                            add_class(module.get(), t.buildup_result, create_buildup_result_type) &&
                            add_class(module.get(), t.interpolation_result, create_interpolation_result_type) &&
                            add_class(module.get(), t.buildup_fit, create_buildup_fit_type) &&
                            add_class(module.get(), t.quantity, create_quantity_type) &&
                            add_class(module.get(), t.weight_window_plan, create_weight_window_plan_type) &&
                            add_class(module.get(), t.grid_diagnostics, create_grid_diagnostics_type);
    if (!classes_ok) return nullptr;
    // The functions are added only after all twelve classes, so a failed class registration never
    // leaves a half-populated function table.
    if (PyModule_AddFunctions(module.get(), module_functions) < 0) return nullptr;
    return module.release();
}

}  // namespace

}  // namespace vornel::py

// The init runs inside guarded, as the Python entry points in py_buildup.cpp do. A null return
// with an exception set makes the import fail.
PyMODINIT_FUNC PyInit_vornel_core() {
    return vornel::py::guarded([] { return vornel::py::init_module(); });
}
