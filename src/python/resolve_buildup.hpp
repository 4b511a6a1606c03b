// Turning a `buildup` / `neutron_buildup` argument into a build-up model.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "core/buildup.hpp"

namespace vornel::py {

// Source-based functions: None, BuildupModel, InterpolationResult (its value as a constant) or
// BuildupResult (its `buildup[quantity]` as a constant). Raises unwrapped errors on failure.
bool resolve_buildup(PyObject* argument, const std::string& quantity, BuildupModel& out);

// energy_ev-based functions: only None (or omitted, nullptr) or a BuildupModel; otherwise the
// wrapped argument TypeError naming `name`.
bool arg_buildup_model(PyObject* argument, const char* name, BuildupModel& out);

}  // namespace vornel::py
