// BuildupResult and InterpolationResult as seen by the rest of the surface.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "convert.hpp"

namespace vornel::py {

bool is_buildup_result(PyObject* obj);

// The record's current `buildup` dict (borrowed reference).
PyObject* buildup_result_buildup_dict(PyObject* obj);

// The record's current `pk` and `mc_std_dev` dicts (borrowed references).
PyObject* buildup_result_pk_dict(PyObject* obj);
PyObject* buildup_result_std_dev_dict(PyObject* obj);

bool is_interpolation_result(PyObject* obj);

double interpolation_result_value(PyObject* obj);

// New InterpolationResult owning a new reference to `extrapolated_axes` (a dict).
PyObject* new_interpolation_result(double value, double sigma, bool is_extrapolated, PyObject* extrapolated_axes);

// A bool (nothing else converts); otherwise the wrapped argument TypeError naming `name`.
bool arg_bool(PyObject* obj, const char* name, bool& out);

// A sequence (not a str) whose items all pass `accept`, as new references; otherwise the wrapped
// argument TypeError naming `name`, with `expected` as the item type in the mismatch text.
bool arg_object_list(PyObject* obj, const char* name, bool (*accept)(PyObject*), const char* expected,
                     std::vector<Ref>& out);

}  // namespace vornel::py
