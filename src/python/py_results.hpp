/*
 * Declares the factories that wrap core flux and secondary-gamma records in new Python result
 * objects.
 */
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/flux_dose.hpp"
#include "core/secondary_gamma.hpp"

namespace vornel::py {

PyObject* new_calc_result(FluxRecord record);
PyObject* new_secondary_gamma_result(SecondaryGammaRecord record);

}  // namespace vornel::py
