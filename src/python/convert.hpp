// The one place where Python arguments become core values and core errors become exceptions.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/types.hpp"

namespace vornel::py {

// Owned reference that releases itself.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : p_(owned) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            Py_XDECREF(p_);
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }
    PyObject* get() const { return p_; }
    PyObject* release() {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// Binds METH_FASTCALL|METH_KEYWORDS arguments the way a Python `def` would, with the interpreter's
// usual texts. `out` receives borrowed references, nullptr for omitted optional parameters.
bool bind_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::initializer_list<const char*> names, std::size_t required, PyObject** out);

// The same for tp_new / tp_init style (args tuple, kwargs dict or nullptr).
bool bind_arguments(const char* function, PyObject* args, PyObject* kwargs,
                    std::initializer_list<const char*> names, std::size_t required, PyObject** out);

// Capacity to reserve for a sequence whose __len__ reported `claimed` items. The length comes from caller
// code and may be a lie (sys.maxsize); the vector grows past this if the items really are there.
inline std::size_t reservation_for(Py_ssize_t claimed) {
    return std::min(static_cast<std::size_t>(claimed), std::size_t{4096});
}

// Re-raises a pending TypeError as "argument '{name}': {reason}" with the original as __cause__.
void wrap_argument_error(const char* name);

// A sequence argument that is not a str, and its length; a refusal raises the named argument's TypeError.
bool sequence_length(PyObject* obj, const char* name, Py_ssize_t& n);

// Visits the n items of a sequence argument in order; `convert(item)` returns false with an exception
// set, which is then wrapped as the named argument's error.
template <class Convert>
bool convert_items(PyObject* obj, const char* name, Py_ssize_t n, Convert&& convert) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item(PySequence_GetItem(obj, i));
        if (!item || !convert(std::move(item))) {
            wrap_argument_error(name);
            return false;
        }
    }
    return true;
}

// "'{type}' object cannot be converted to '{expected}'" as a TypeError (unwrapped).
void set_type_mismatch(PyObject* obj, const char* expected);

// Conversions of named arguments; on failure a Python exception is set and false returned.
bool arg_f64(PyObject* obj, const char* name, double& out);
bool arg_str(PyObject* obj, const char* name, std::string& out);
bool arg_layers(PyObject* obj, const char* name, std::vector<Layer>& out);
bool arg_source(PyObject* obj, const char* name, const Source*& out);
bool arg_f64_list(PyObject* obj, const char* name, std::vector<double>& out);

// A float, or a sequence (not a str) of (energy_eV, weight) 2-tuples. On failure raises
// TypeError(failure_text) without the argument prefix.
bool convert_energy_spec(PyObject* obj, const char* failure_text, EnergySpec& out);

// Raises ValueError(message(error)); always returns nullptr.
PyObject* raise_core(const CoreError& error);

// Raises a ValueError with the given text; always returns nullptr.
PyObject* raise_value_error(const std::string& text);

PyObject* new_float_list(const std::vector<double>& values);

// An internal fault ends the call with a BaseException subclass; a fault while raising that aborts.
PyObject* raise_fault(const char* what) noexcept;

template <class F>
PyObject* guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        return raise_fault(e.what());
    } catch (...) {
        return raise_fault("unknown internal fault");
    }
}

template <class F>
int guarded_int(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        raise_fault(e.what());
        return -1;
    } catch (...) {
        raise_fault("unknown internal fault");
        return -1;
    }
}

// Created once at module initialisation.
bool init_fault_type();

}  // namespace vornel::py
