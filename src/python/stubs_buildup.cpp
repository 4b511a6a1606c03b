// Temporary stand-ins until BuildupResult, InterpolationResult and BuildupFit land.
#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "resolve_buildup.hpp"

namespace vornel::py {
namespace {

// The type has the size of a bare PyObject, so instances carry no data. Its only slot is
// no_constructor, so Python code cannot create instances, and no getters or methods exist.
PyTypeObject* placeholder(const char* name) {
    PyType_Slot slots[] = {{Py_tp_new, reinterpret_cast<void*>(no_constructor)}, {0, nullptr}};
    PyType_Spec spec = {name, sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace

// Each of these types is a data-less class registered under the vornel_core name shown.
PyTypeObject* create_buildup_result_type() { return placeholder("vornel_core.BuildupResult"); }
PyTypeObject* create_interpolation_result_type() { return placeholder("vornel_core.InterpolationResult"); }
PyTypeObject* create_buildup_fit_type() { return placeholder("vornel_core.BuildupFit"); }

// The quantity is ignored here. Only None, an omitted argument or a BuildupModel succeeds;
// anything else raises the TypeError below.
bool resolve_buildup(PyObject* argument, const std::string&, BuildupModel& out) {
    if (!argument || argument == Py_None) {
        out = BuildupModel::none();
        return true;
    }
    if (PyObject_TypeCheck(argument, class_types().buildup_model)) {
        out = unbox<BuildupModel>(argument);
        return true;
    }
    PyErr_SetString(PyExc_TypeError, "buildup must be BuildupModel, BuildupResult, or InterpolationResult");
    return false;
}

}  // namespace vornel::py
