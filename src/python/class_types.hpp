// Type objects of the module's classes, created once at module initialisation.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vornel::py {

struct ClassTypes {
    PyTypeObject* material = nullptr;
    PyTypeObject* layer = nullptr;
    PyTypeObject* calc_result = nullptr;
    PyTypeObject* buildup_model = nullptr;
    PyTypeObject* secondary_gamma_result = nullptr;
    PyTypeObject* source = nullptr;
    PyTypeObject* buildup_result = nullptr;
    PyTypeObject* interpolation_result = nullptr;
    PyTypeObject* buildup_fit = nullptr;
    PyTypeObject* quantity = nullptr;
    PyTypeObject* weight_window_plan = nullptr;
    PyTypeObject* grid_diagnostics = nullptr;
};

ClassTypes& class_types();

// Each creates its heap type (nullptr with an exception set on failure).
PyTypeObject* create_material_type();
PyTypeObject* create_layer_type();
PyTypeObject* create_calc_result_type();
PyTypeObject* create_buildup_model_type();
PyTypeObject* create_secondary_gamma_result_type();
PyTypeObject* create_source_type();
PyTypeObject* create_buildup_result_type();
PyTypeObject* create_interpolation_result_type();
PyTypeObject* create_buildup_fit_type();
PyTypeObject* create_quantity_type();
PyTypeObject* create_weight_window_plan_type();
PyTypeObject* create_grid_diagnostics_type();

}  // namespace vornel::py
