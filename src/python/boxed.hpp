// Python objects that own one plain C++ value.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <utility>

namespace vornel::py {

template <class T>
struct Boxed {
    PyObject_HEAD
    T value;
};

template <class T>
T& unbox(PyObject* obj) {
    return reinterpret_cast<Boxed<T>*>(obj)->value;
}

// New instance of `type` owning `value`; nullptr with an exception set on failure.
template <class T>
PyObject* box(PyTypeObject* type, T value) {
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    new (&reinterpret_cast<Boxed<T>*>(obj)->value) T(std::move(value));
    return obj;
}

template <class T>
void boxed_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Boxed<T>*>(self)->value.~T();
    type->tp_free(self);
    Py_DECREF(type);
}

// tp_new of classes that Python code cannot instantiate.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// setter that refuses deletion with the shared text; nullptr value means `del obj.attr`.
inline bool refuse_delete(PyObject* value) {
    if (value) return false;
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return true;
}

}  // namespace vornel::py
