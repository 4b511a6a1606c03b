// vornel._lookup: the compiled data lookups (masses, abundances, cross sections, dose
// coefficients) for the package's vornel.data module. vornel_core's contents are fixed, so the
// lookups get a small module of their own over the same core library.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "nuclides.hpp"
#include "tables.hpp"
#include "types.hpp"

namespace {

using vornel::CoreError;
using vornel::Particle;
using vornel::Result;

// The text of a str argument as UTF-8; nullopt (with the exception set) when it has none.
std::optional<std::string_view> utf8(PyObject* text) {
    // The returned buffer is cached inside the str object, so the view stays valid only while
    // `text` is alive; callers keep it alive through their args.
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    // A str holding lone surrogates cannot be encoded; the UnicodeEncodeError stays set and
    // reaches the caller as nullopt.
    if (!data) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

// ValueError with the error's text; names may hold any character, NUL included.
PyObject* raise_core(const CoreError& error) {
    // The message may carry bytes from a user-given name; surrogateescape turns invalid UTF-8 into
    // lone surrogates instead of failing, and the explicit size keeps embedded NULs.
    const std::string text = vornel::message(error);
    PyObject* value = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    // If decoding itself fails, that error stays set and nullptr is still returned, so callers
    // need no second check.
    if (value) {
        // PyErr_SetObject takes its own reference, so the local one is dropped right after.
        PyErr_SetObject(PyExc_ValueError, value);
        Py_DECREF(value);
    }
    return nullptr;
}

// The wrappers return this directly: a value becomes a new float, an error becomes ValueError and
// nullptr.
PyObject* float_or_raise(const Result<double>& value) {
    return value ? PyFloat_FromDouble(*value) : raise_core(value.error());
}

// Decodes like raise_core, so a core string that is not valid UTF-8 still yields a str.
PyObject* new_str(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

// A C++ exception (only allocation can throw here) must not cross into the interpreter.
template <class F>
PyObject* guarded(F&& body) noexcept {
    // The body reports Python-side failures itself by returning nullptr with an exception set;
    // only C++ throws are translated here.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return nullptr;
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown internal fault");
        return nullptr;
    }
}

// energy_ev as a float (anything with __float__ or __index__); a refusal names the argument.
bool energy_arg(PyObject* obj, double& energy) {
    // PyFloat_AsDouble accepts floats and objects with __float__ or __index__. Since -1.0 is also
    // a legal energy, only PyErr_Occurred tells a failure apart.
    energy = PyFloat_AsDouble(obj);
    if (energy == -1.0 && PyErr_Occurred()) {
        // Only TypeError is reworded; an OverflowError from a huge int, for example, passes
        // through unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "argument 'energy_ev': must be real number, not %.200s", Py_TYPE(obj)->tp_name);
        }
        return false;
    }
    return true;
}

// Parses (name: str, energy_ev: float) under the given keyword names.
bool name_and_energy(PyObject* args, PyObject* kwargs, const char* format, const char* name_keyword,
                     std::string_view& name, double& energy) {
    // The order must match the format's conversions: the str name first, then energy_ev.
    const char* keywords[] = {name_keyword, "energy_ev", nullptr};
    PyObject *text = nullptr, *energy_obj = nullptr;
    // O! with &PyUnicode_Type rejects a non-str name before any energy conversion. The
    // short-circuit skips energy_arg when parsing already failed. Both objects are borrowed from
    // args or kwargs.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &PyUnicode_Type, &text,
                                     &energy_obj) ||
        !energy_arg(energy_obj, energy)) {
        return false;
    }
    const auto view = utf8(text);
    if (!view) return false;
    name = *view;
    return true;
}

PyObject* photon_cross_section(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        std::string_view element;
        double energy = 0.0;
        // The text after ':' names the function in the parser's error messages.
        if (!name_and_energy(args, kwargs, "O!O:photon_cross_section", "element", element, energy)) return nullptr;
        return float_or_raise(vornel::photon_cross_section(element, energy));
    });
}

PyObject* neutron_cross_section(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        std::string_view nuclide;
        double energy = 0.0;
        if (!name_and_energy(args, kwargs, "O!O:neutron_cross_section", "nuclide", nuclide, energy)) return nullptr;
        return float_or_raise(vornel::neutron_cross_section(nuclide, energy));
    });
}

PyObject* dose_coefficient(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        const char* keywords[] = {"particle", "geometry", "energy_ev", nullptr};
        PyObject *particle_obj = nullptr, *geometry_obj = nullptr, *energy_obj = nullptr;
        double energy = 0.0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O!O!O:dose_coefficient", const_cast<char**>(keywords),
                                         &PyUnicode_Type, &particle_obj, &PyUnicode_Type, &geometry_obj,
                                         &energy_obj) ||
            !energy_arg(energy_obj, energy)) {
            return nullptr;
        }
        // Each failed encoding leaves its exception set and yields nullopt.
        const auto particle_text = utf8(particle_obj);
        const auto geometry = utf8(geometry_obj);
        if (!particle_text || !geometry) return nullptr;
        // %U below prints the caller's original str object, so an unknown particle appears exactly
        // as given.
        const auto particle = vornel::particle_from_name(*particle_text);
        if (!particle) {
            PyErr_Format(PyExc_ValueError, "particle must be 'neutron' or 'photon', got '%U'", particle_obj);
            return nullptr;
        }
        return float_or_raise(vornel::dose_coefficient(*particle, *geometry, energy));
    });
}

// Parses the single str argument of the name lookups.
std::optional<std::string_view> single_name(PyObject* args, PyObject* kwargs, const char* format,
                                            const char* keyword) {
    // One keyword plus the terminating nullptr that the parser requires.
    const char* keywords[] = {keyword, nullptr};
    PyObject* text = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &PyUnicode_Type, &text)) {
        return std::nullopt;
    }
    return utf8(text);
}

PyObject* atomic_mass(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        const auto nuclide = single_name(args, kwargs, "O!:atomic_mass", "nuclide");
        if (!nuclide) return nullptr;
        return float_or_raise(vornel::atomic_mass(*nuclide));
    });
}

PyObject* natural_abundances(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        const auto element = single_name(args, kwargs, "O!:natural_abundances", "element");
        if (!element) return nullptr;
        const auto pairs = vornel::natural_abundances(*element);
        if (!pairs) return raise_core(pairs.error());
        // PyList_New fills every slot with NULL; the loop must fill all of them before the list is
        // returned.
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(pairs->size()));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < pairs->size(); ++i) {
            const auto& [nuclide, fraction] = (*pairs)[i];
            // s# takes the name's explicit length, so a name need not be NUL-terminated; the
            // result is a (str, float) tuple.
            PyObject* item = Py_BuildValue("(s#d)", nuclide.data(), static_cast<Py_ssize_t>(nuclide.size()), fraction);
            if (!item) {
                // Freeing a partly filled list is sound because list deallocation skips NULL
                // slots.
                Py_DECREF(list);
                return nullptr;
            }
            // SET_ITEM steals item's reference, so it is not released here.
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
        return list;
    });
}

PyObject* element_of(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        const auto name = single_name(args, kwargs, "O!:element_of", "name");
        if (!name) return nullptr;
        return new_str(vornel::element_of(*name));
    });
}

// The cast through void(*)() converts a three-argument function to PyCFunction without a direct
// cast between incompatible function pointer types. METH_KEYWORDS makes the interpreter pass
// (self, args, kwargs). name##_doc requires a matching docstring array declared before the table.
#define VORNEL_LOOKUP(name) \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(name)), METH_VARARGS | METH_KEYWORDS, name##_doc}

// The leading "name(args)\n--\n\n" block is the form CPython reads as __text_signature__, so
// inspect.signature can see the parameters.
constexpr char photon_cross_section_doc[] =
    "photon_cross_section(element, energy_ev)\n--\n\n"
    "Total photon cross section of an element (barn per atom, coherent scattering included).";
constexpr char neutron_cross_section_doc[] =
    "neutron_cross_section(nuclide, energy_ev)\n--\n\n"
    "Total neutron cross section of a nuclide (barn).";
constexpr char dose_coefficient_doc[] =
    "dose_coefficient(particle, geometry, energy_ev)\n--\n\n"
    "Effective dose per fluence (pSv cm^2) of ICRP Publication 116.";
constexpr char atomic_mass_doc[] =
    "atomic_mass(nuclide)\n--\n\n"
    "Atomic mass of a nuclide (g/mol).";
constexpr char natural_abundances_doc[] =
    "natural_abundances(element)\n--\n\n"
    "Natural isotopic composition: [(nuclide, atom fraction), ...] by mass number.";
constexpr char element_of_doc[] =
    "element_of(name)\n--\n\n"
    "Element part of a nuclide name (\"Fe56\" -> \"Fe\"); the name itself when it has none.";

// The all-null entry terminates the table.
PyMethodDef lookup_functions[] = {
    VORNEL_LOOKUP(photon_cross_section),
    VORNEL_LOOKUP(neutron_cross_section),
    VORNEL_LOOKUP(dose_coefficient),
    VORNEL_LOOKUP(atomic_mass),
    VORNEL_LOOKUP(natural_abundances),
    VORNEL_LOOKUP(element_of),
    {nullptr, nullptr, 0, nullptr},
};

#undef VORNEL_LOOKUP

// m_size -1 declares module state kept in globals, so the module does not support
// re-initialisation per sub-interpreter.
PyModuleDef lookup_module = {
    PyModuleDef_HEAD_INIT, "vornel._lookup", "Compiled data lookups behind vornel.data.", -1, lookup_functions,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

// The function name must be PyInit_ followed by the last part of the module name, "_lookup".
PyMODINIT_FUNC PyInit__lookup() { return PyModule_Create(&lookup_module); }
