/*
 * Supplies the tp_new for boxed classes that Python cannot construct, naming the class without its
 * module prefix.
 */
#include "boxed.hpp"

#include <cstring>

namespace vornel::py {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    const char* dot = std::strrchr(type->tp_name, '.');
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", dot ? dot + 1 : type->tp_name);
    return nullptr;
}

}  // namespace vornel::py
