/*
 * Turns a Python buildup argument into a BuildupModel. It accepts None or an omitted argument, a
 * BuildupModel, an InterpolationResult (its value as a constant) or a BuildupResult, whose buildup
 * dict is looked up by quantity. A missing quantity raises ValueError listing the available keys,
 * and any other type raises TypeError.
 */
#include "resolve_buildup.hpp"

#include <algorithm>
#include <vector>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "py_buildup.hpp"

namespace vornel::py {
namespace {

// "BuildupResult doesn't contain '{quantity}'. Available: [...]" with every key as a string,
// sorted by character codes.
bool raise_missing_quantity(PyObject* table, const std::string& quantity) {
    // This always returns false, so callers can return its result directly. If building the key
    // list fails, the exception from that step is left in place instead of the ValueError.
    Ref keys(PyDict_Keys(table));
    if (!keys) return false;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(PyList_GET_SIZE(keys.get())));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
        Ref text(PyObject_Str(PyList_GET_ITEM(keys.get(), i)));
        if (!text) return false;
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
        if (!utf8) return false;
        names.emplace_back(utf8, static_cast<std::size_t>(size));
    }
    // UTF-8 byte order is code point order.
    std::sort(names.begin(), names.end());
    // Example: quantity "dose" with keys flux and kerma gives "BuildupResult doesn't contain
    // 'dose'. Available: " followed by quoted_list of the sorted names.
    raise_value_error("BuildupResult doesn't contain '" + quantity + "'. Available: " + quoted_list(names));
    return false;
}

bool constant_from_record(PyObject* record, const std::string& quantity, BuildupModel& out) {
    // The dict comes back as a borrowed reference; hold takes a strong one so the table stays
    // alive through the lookup and the error path.
    PyObject* table = buildup_result_buildup_dict(record);
    if (!table) return false;
    Ref hold(Py_NewRef(table));
    Ref key(PyUnicode_FromStringAndSize(quantity.data(), static_cast<Py_ssize_t>(quantity.size())));
    if (!key) return false;
    PyObject* value = nullptr;
    // PyDict_GetItemRef returns -1 on error, 0 when the key is absent and 1 with a new reference
    // in value, which held then releases.
    const int found = PyDict_GetItemRef(table, key.get(), &value);
    if (found < 0) return false;
    if (found == 0) return raise_missing_quantity(table, quantity);
    Ref held(value);
    const double factor = PyFloat_AsDouble(value);
    // PyFloat_AsDouble signals failure with -1.0 plus a set exception, so a genuine -1.0 factor
    // still passes.
    if (factor == -1.0 && PyErr_Occurred()) return false;
    out = BuildupModel::constant(factor);
    return true;
}

}  // namespace

// Checks run in this order: None or omitted, BuildupModel, InterpolationResult, BuildupResult. The
// first match decides the model.
bool resolve_buildup(PyObject* argument, const std::string& quantity, BuildupModel& out) {
    if (!argument || argument == Py_None) {
        out = BuildupModel::none();
        return true;
    }
    if (PyObject_TypeCheck(argument, class_types().buildup_model)) {
        out = unbox<BuildupModel>(argument);
        return true;
    }
    if (is_interpolation_result(argument)) {
        out = BuildupModel::constant(interpolation_result_value(argument));
        return true;
    }
    if (is_buildup_result(argument)) return constant_from_record(argument, quantity, out);
    PyErr_SetString(PyExc_TypeError, "buildup must be BuildupModel, BuildupResult, or InterpolationResult");
    return false;
}

}  // namespace vornel::py
