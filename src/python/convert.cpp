/*
 * Turns Python call arguments into core values, and core errors into Python exceptions, for the
 * vornel_core bindings. bind_arguments first maps positional and keyword arguments onto a fixed
 * parameter list, using the interpreter's own error texts. The arg_* helpers then convert each
 * bound object; a TypeError is re-raised as "argument 'name': ..." with the original kept as
 * __cause__. A failure leaves an exception set and returns false or nullptr. raise_fault uses the
 * module-wide fault type that init_fault_type creates, and falls back to SystemError before that.
 */
#include "convert.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boxed.hpp"
#include "class_types.hpp"

namespace vornel::py {
namespace {

// Strong reference kept for the life of the process; nullptr until init_fault_type succeeds.
PyObject* fault_type = nullptr;  // set once at module initialisation

// Example with three names: i=1 sees size 3 and i+1≠3, giving ", "; i=2 gives ", and ". The result
// is 'a', 'b', and 'c'.
std::string quoted_names(const std::vector<const char*>& names) {
    // 'a'; 'a' and 'b'; 'a', 'b', and 'c' -- the interpreter's own wording.
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += "'";
        out += names[i];
        out += "'";
    }
    return out;
}

// PyObject_TypeCheck also accepts subclasses of Layer.
bool is_layer(PyObject* obj) { return PyObject_TypeCheck(obj, class_types().layer); }

// -1.0 is a valid value, so failure is detected only through a pending exception.
bool float_item(PyObject* obj, double& out) {
    out = PyFloat_AsDouble(obj);
    return !(out == -1.0 && PyErr_Occurred());
}

}  // namespace

// The first `required` names are mandatory and the rest optional; `out` must have room for
// names.size() entries.
bool bind_arguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::initializer_list<const char*> names, std::size_t required, PyObject** out) {
    const std::size_t total = names.size();
    // nullptr marks a parameter as not yet bound; the duplicate and missing checks below depend on
    // it.
    for (std::size_t i = 0; i < total; ++i) out[i] = nullptr;
    // Example: three names with one required and four given produces "takes from 1 to 3 positional
    // arguments but 4 were given".
    if (static_cast<std::size_t>(nargs) > total) {
        const char* plural_given = nargs == 1 ? "was" : "were";
        if (required == total) {
            PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given", function, total,
                         total == 1 ? "" : "s", nargs, plural_given);
        } else {
            PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given",
                         function, required, total, nargs, plural_given);
        }
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    // In the vectorcall layout, keyword values follow the positional ones in kwnames order, hence
    // args[nargs + k].
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        std::size_t index = total;
        std::size_t i = 0;
        for (const char* name : names) {
            if (PyUnicode_CompareWithASCIIString(key, name) == 0) {
                index = i;
                break;
            }
            ++i;
        }
        if (index == total) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
            return false;
        }
        // A keyword naming a slot already filled positionally, such as f(1, a=2) with a first, is
        // a duplicate.
        if (out[index]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", function, key);
            return false;
        }
        out[index] = args[nargs + k];
    }
    // Only the first `required` slots can be missing; omitted optional slots stay nullptr.
    std::vector<const char*> missing;
    std::size_t i = 0;
    for (const char* name : names) {
        if (i < required && !out[i]) missing.push_back(name);
        ++i;
    }
    if (!missing.empty()) {
        const std::string list = quoted_names(missing);
        PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", function,
                     missing.size(), missing.size() == 1 ? "" : "s", list.c_str());
        return false;
    }
    return true;
}

bool bind_arguments(const char* function, PyObject* args, PyObject* kwargs,
                    std::initializer_list<const char*> names, std::size_t required, PyObject** out) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    // Builds the vectorcall layout: positional items first, then the dict's values in its
    // iteration order, matched by position to kwnames.
    std::vector<PyObject*> flat(static_cast<std::size_t>(nargs + nkw));
    for (Py_ssize_t i = 0; i < nargs; ++i) flat[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    Ref kwnames;
    if (nkw > 0) {
        kwnames = Ref(PyTuple_New(nkw));
        if (!kwnames) return false;
        Py_ssize_t pos = 0, k = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // SET_ITEM steals, so Py_NewRef gives the tuple its own reference to each key.
            PyTuple_SET_ITEM(kwnames.get(), k, Py_NewRef(key));
            flat[static_cast<std::size_t>(nargs + k)] = value;
            ++k;
        }
    }
    return bind_arguments(function, flat.data(), nargs, kwnames.get(), names, required, out);
}

void wrap_argument_error(const char* name) {
    // Other errors, for example MemoryError, are left as they are.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    // Takes the pending exception and clears the indicator, so the calls below run with no error
    // set.
    PyObject* cause = PyErr_GetRaisedException();
    Ref reason(PyObject_Str(cause));
    // str(cause) can itself raise; that error is dropped and a placeholder is used.
    if (!reason) {
        PyErr_Clear();
        reason = Ref(PyUnicode_FromString("<unprintable>"));
    }
    Ref wrapped(PyObject_CallFunction(PyExc_TypeError, "N", PyUnicode_FromFormat("argument '%s': %U", name,
                                                                                  reason.get())));
    // If the new exception cannot be built, its own error stays set and the original is released.
    if (!wrapped) {
        Py_DECREF(cause);
        return;
    }
    // PyException_SetCause steals cause, so no DECREF follows. release() hands the wrapped
    // reference to PyErr_SetRaisedException, which also steals it.
    PyException_SetCause(wrapped.get(), cause);  // steals cause
    PyErr_SetRaisedException(wrapped.release());
}

void set_type_mismatch(PyObject* obj, const char* expected) {
    // The bare class name, as Python itself prints it ('Layer', not 'vornel_core.Layer').
    const char* name = Py_TYPE(obj)->tp_name;
    const char* dot = std::strrchr(name, '.');
    // Example: an int given for a str yields "'int' object cannot be converted to 'PyString'".
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", dot ? dot + 1 : name, expected);
}

bool arg_f64(PyObject* obj, const char* name, double& out) {
    if (float_item(obj, out)) return true;
    wrap_argument_error(name);
    return false;
}

bool arg_str(PyObject* obj, const char* name, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        set_type_mismatch(obj, "PyString");
        wrap_argument_error(name);
        return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
    // An encoding failure (lone surrogates) is a UnicodeEncodeError, not a TypeError, so the wrap
    // below leaves it unchanged.
    if (!text) {
        wrap_argument_error(name);
        return false;
    }
    out.assign(text, static_cast<std::size_t>(size));
    return true;
}

bool sequence_length(PyObject* obj, const char* name, Py_ssize_t& n) {
    // str is refused explicitly, since it would otherwise pass as a sequence of characters.
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    } else if (!PySequence_Check(obj)) {
        set_type_mismatch(obj, "PySequence");
    } else if ((n = PySequence_Size(obj)) >= 0) {
        return true;
    }
    wrap_argument_error(name);
    return false;
}

bool arg_layers(PyObject* obj, const char* name, std::vector<Layer>& out) {
    Py_ssize_t n = 0;
    if (!sequence_length(obj, name, n)) return false;
    out.clear();
    out.reserve(reservation_for(n));
    // Each item must be a Layer or a subclass of it; the value is taken out of the box and stored
    // in `out`.
    return convert_items(obj, name, n, [&](Ref item) {
        if (!is_layer(item.get())) {
            set_type_mismatch(item.get(), "Layer");
            return false;
        }
        out.push_back(unbox<Layer>(item.get()));
        return true;
    });
}

bool arg_source(PyObject* obj, const char* name, const Source*& out) {
    if (!PyObject_TypeCheck(obj, class_types().source)) {
        set_type_mismatch(obj, "Source");
        wrap_argument_error(name);
        return false;
    }
    // `out` points into the Python object, so it is valid only while obj stays alive.
    out = &unbox<Source>(obj);
    return true;
}

bool arg_f64_list(PyObject* obj, const char* name, std::vector<double>& out) {
    Py_ssize_t n = 0;
    if (!sequence_length(obj, name, n)) return false;
    out.clear();
    out.reserve(reservation_for(n));
    return convert_items(obj, name, n, [&](Ref item) {
        double v = 0.0;
        if (!float_item(item.get(), v)) return false;
        out.push_back(v);
        return true;
    });
}

bool convert_energy_spec(PyObject* obj, const char* failure_text, EnergySpec& out) {
    double mono = 0.0;
    // A plain number is tried first. Example: 662e3 becomes a single energy, while [(1.17e6, 1.0),
    // (1.33e6, 1.0)] falls through to the line list.
    if (float_item(obj, mono)) {
        out = EnergySpec{true, mono, {}};
        return true;
    }
    // Only type refusals become the energy text; anything else (e.g. MemoryError) passes through.
    auto refuse = [&]() {
        // A pending Type or ValueError, or no error at all (a badly shaped item), is replaced by
        // failure_text; any other pending error is kept.
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_TypeError) &&
            !PyErr_ExceptionMatches(PyExc_ValueError))
            return false;
        PyErr_SetString(PyExc_TypeError, failure_text);
        return false;
    };
    // Drops the float attempt's error before the sequence is tried.
    PyErr_Clear();
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return refuse();
    const Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) return refuse();
    std::vector<Line> lines;
    lines.reserve(reservation_for(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item(PySequence_GetItem(obj, i));
        // Items must be real tuples of exactly two entries; a list such as [1e6, 1.0] is refused.
        if (!item || !PyTuple_Check(item.get()) || PyTuple_GET_SIZE(item.get()) != 2) return refuse();
        Line line{};
        if (!float_item(PyTuple_GET_ITEM(item.get(), 0), line.energy) ||
            !float_item(PyTuple_GET_ITEM(item.get(), 1), line.weight))
            return refuse();
        lines.push_back(line);
    }
    out = EnergySpec{false, 0.0, std::move(lines)};
    return true;
}

PyObject* raise_core(const CoreError& error) { return raise_value_error(message(error)); }

PyObject* raise_value_error(const std::string& text) {
    // The text is decoded as strict UTF-8; if that fails, the decode error is raised in place of
    // ValueError.
    Ref msg(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (msg) PyErr_SetObject(PyExc_ValueError, msg.get());
    return nullptr;
}

PyObject* new_float_list(const std::vector<double>& values) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* f = PyFloat_FromDouble(values[i]);
        // On failure the Ref frees the partly filled list; its NULL slots are skipped when it is
        // released.
        if (!f) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), f);
    }
    return list.release();
}

PyObject* raise_fault(const char* what) noexcept {
    try {
        // If init_fault_type has not run or failed, SystemError is used instead.
        PyErr_SetString(fault_type ? fault_type : PyExc_SystemError, what);
    } catch (...) {
        // A C++ exception must not cross into the interpreter, so the process ends here.
        std::fputs("uncaught panic at ffi boundary\n", stderr);
        std::abort();
    }
    return nullptr;
}

bool init_fault_type() {
    // Repeated calls keep the first type.
    if (fault_type) return true;
    fault_type = PyErr_NewExceptionWithDoc(
        "vornel_core.PanicException",
        "An internal fault of vornel_core (a broken invariant); derives from BaseException.",
        PyExc_BaseException, nullptr);
    return fault_type != nullptr;
}

}  // namespace vornel::py
