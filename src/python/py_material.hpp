#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/types.hpp"

namespace vornel::py {

// New Python Material holding a copy of `material`.
PyObject* new_material_object(const Material& material);

}  // namespace vornel::py
