// BuildupFit: per-quantity fits of Monte Carlo build-up factors and interpolation in them.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/fit.hpp"
#include "core/format.hpp"
#include "py_buildup.hpp"

namespace vornel::py {
namespace {

// Payload boxed inside each BuildupFit. `available` is filled from the keys of a std::map, so it
// comes out sorted. `default_quantity` is set only when exactly one quantity survives. `n_points`
// is used only by repr.
struct FitRecord {
    BuildupFitState fit;
    std::vector<std::string> available;  // fitted and composite quantities, byte order
    std::optional<std::string> default_quantity;
    std::size_t n_points = 0;
};

// Returns a new str reference, or null with the Python error set.
PyObject* text_object(const std::string& text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Predicate for arg_object_list. PyDict_Check also accepts dict subclasses.
bool is_dict(PyObject* obj) { return PyDict_Check(obj); }

// A dict key as text; anything but a str is refused with the conversion text (no argument prefix).
bool key_text(PyObject* key, std::string& out) {
    if (!PyUnicode_Check(key)) {
        set_type_mismatch(key, "PyString");
        return false;
    }
    Py_ssize_t size = 0;
    // Fails for strings that cannot be encoded as UTF-8, such as lone surrogates. Keeping the size
    // lets embedded NUL characters survive into the std::string.
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
    if (!utf8) return false;
    out.assign(utf8, static_cast<std::size_t>(size));
    return true;
}

// Takes a snapshot of the keys with PyDict_Keys and converts each one. A non-str key stops it with
// the error set. stable_sort then orders them bytewise, so {"t","Pb","a"} becomes ["Pb","a","t"].
bool sorted_keys(PyObject* dict, std::vector<std::string>& out) {
    Ref keys(PyDict_Keys(dict));
    if (!keys) return false;
    // Sizes the vector up front so each key can be written straight into its slot.
    out.assign(static_cast<std::size_t>(PyList_GET_SIZE(keys.get())), std::string());
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i)
        if (!key_text(PyList_GET_ITEM(keys.get(), i), out[static_cast<std::size_t>(i)])) return false;
    std::stable_sort(out.begin(), out.end());
    return true;
}

// The returned Ref is empty if the str could not be created, and callers check this before use.
Ref str_object(const std::string& text) { return Ref(text_object(text)); }

// 1 with the converted value, 0 when absent, -1 with the lookup's or the conversion's error.
int lookup_float(PyObject* dict, PyObject* key, double& out) {
    // Holds a strong reference to the dict during the lookup, because hashing and comparing the
    // key may run Python code.
    Ref hold(Py_NewRef(dict));
    PyObject* value = nullptr;
    const int found = PyDict_GetItemRef(dict, key, &value);
    if (found <= 0) return found;
    Ref held(value);
    out = PyFloat_AsDouble(value);
    // PyFloat_AsDouble returns -1.0 both as a real value and on failure. The error indicator tells
    // the two apart.
    return out == -1.0 && PyErr_Occurred() ? -1 : 1;
}

// Row-major n x d matrix of the points' coordinates, axes in name order.
bool point_matrix(const std::vector<Ref>& points, const std::vector<std::string>& axes, std::vector<double>& out) {
    // Each point's sorted key list must equal `axes` exactly, so both a missing axis and an extra
    // axis raise. Values are appended point by point in axis order. Example: [{"t":1},{"t":3}]
    // gives [1, 3].
    out.clear();
    out.reserve(points.size() * axes.size());
    for (const Ref& point : points) {
        std::vector<std::string> keys;
        if (!sorted_keys(point.get(), keys)) return false;
        if (keys != axes) {
            raise_value_error("All points must have the same axes. Expected " + quoted_list(axes) + ", got " +
                              quoted_list(keys));
            return false;
        }
        for (const std::string& axis : axes) {
            Ref key = str_object(axis);
            double v = 0.0;
            const int found = key ? lookup_float(point.get(), key.get(), v) : -1;
            // A key that sorted_keys saw but the lookup no longer finds raises KeyError. A failed
            // key creation arrives here as -1 and returns with the error already set.
            if (found == 0) PyErr_SetObject(PyExc_KeyError, key.get());
            if (found <= 0) return false;
            out.push_back(v);
        }
    }
    return true;
}

// Quantities present in the build-up dict of every result, in byte order.
bool candidate_quantities(const std::vector<Ref>& results, std::vector<std::string>& out) {
    std::vector<std::string> first;
    if (!sorted_keys(buildup_result_buildup_dict(results.front().get()), first)) return false;
    out.clear();
    for (const std::string& q : first) {
        Ref key = str_object(q);
        if (!key) return false;
        bool everywhere = true;
        for (const Ref& result : results) {
            PyObject* table = buildup_result_buildup_dict(result.get());
            if (!table) return false;
            const int has = PyDict_Contains(table, key.get());
            if (has < 0) PyErr_Clear();  // a containment test that fails counts as absent
            if (has != 1) {
                everywhere = false;
                break;
            }
        }
        if (everywhere) out.push_back(q);
    }
    return true;
}

// Samples of one quantity; `kept` is false when some point has a zero build-up factor.
bool quantity_samples(const std::vector<Ref>& results, const std::string& q, QuantitySamples& samples, bool& kept) {
    Ref key = str_object(q);
    if (!key) return false;
    kept = true;
    for (const Ref& result : results) {
        double b = 0.0;
        PyObject* table = buildup_result_buildup_dict(result.get());
        const int found = table ? lookup_float(table, key.get(), b) : -1;
        if (found == 0) PyErr_SetObject(PyExc_KeyError, key.get());
        if (found <= 0) return false;
        if (b == 0.0) {
            kept = false;
            return true;
        }
        // The defaults hold when a key is absent from the pk or std-dev dict. Sigma is the
        // relative deviation sd/pk, floored at 1e-10. Examples: pk 2, sd 0.1 gives 0.05; pk 2, sd
        // 0 gives 1e-10; pk absent or 0 gives 0.01.
        double pk = 0.0, sd = 0.01;
        PyObject* pk_table = buildup_result_pk_dict(result.get());
        // Only a lookup error (-1) aborts. An absent key (0) leaves the default in place.
        if (!pk_table || lookup_float(pk_table, key.get(), pk) < 0) return false;
        PyObject* sd_table = buildup_result_std_dev_dict(result.get());
        if (!sd_table || lookup_float(sd_table, key.get(), sd) < 0) return false;
        samples.values.push_back(b);
        samples.sigmas.push_back(pk > 0.0 ? std::fmax(sd / pk, 1e-10) : 0.01);
    }
    return true;
}

// Runs in this order: bind, convert both lists, equal lengths, at least two points, axes from the
// first point, coordinate matrix, candidate quantities, per-quantity samples, then the core fit. A
// quantity with a zero factor at any point is dropped, and an error is raised only if none remain.
PyObject* fit_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        std::vector<Ref> points, results;
        if (!bind_arguments("BuildupFit", args, kwargs, {"points", "results"}, 2, a) ||
            !arg_object_list(a[0], "points", is_dict, "PyDict", points) ||
            !arg_object_list(a[1], "results", is_buildup_result, "BuildupResult", results))
            return nullptr;
        if (points.size() != results.size())
            return raise_value_error("points (" + std::to_string(points.size()) + ") and results (" +
                                     std::to_string(results.size()) + ") must have same length");
        if (points.size() < 2) return raise_value_error("Need at least 2 data points for interpolation");

        std::vector<std::string> axes;
        std::vector<double> matrix;
        std::vector<std::string> candidates;
        if (!sorted_keys(points.front().get(), axes) || !point_matrix(points, axes, matrix) ||
            !candidate_quantities(results, candidates))
            return nullptr;
        // A std::map keeps the quantities in key order, which is what makes `available` sorted.
        std::map<std::string, QuantitySamples> samples;
        for (const std::string& q : candidates) {
            QuantitySamples s;
            bool kept = false;
            if (!quantity_samples(results, q, s, kept)) return nullptr;
            if (kept) samples.emplace(q, std::move(s));
        }
        if (samples.empty())
            return raise_value_error(
                "BuildupFit has no quantity with all-points non-zero build-up values. Either MC tallies returned 0 "
                "(re-run with more particles or use variance reduction), or the points dropped per quantity differ "
                "(this implementation requires the same kept-set across quantities).");

        FitRecord record;
        record.n_points = points.size();
        for (const auto& entry : samples) record.available.push_back(entry.first);
        if (record.available.size() == 1) record.default_quantity = record.available.front();
        const std::size_t d = axes.size();
        // `d` is the axis count, and the matrix holds n_points × d values in row-major order.
        // `axes` can be moved here because the matrix is already built. A failure text from the
        // core becomes a ValueError.
        auto fitted = fit_buildup(std::move(axes), matrix, points.size(), d, samples, ModelChoice::Auto);
        if (!fitted) return raise_value_error(fitted.error());
        record.fit = std::move(*fitted);
        return box(type, std::move(record));
    });
}

// PyList_SET_ITEM takes over `s`. If one conversion fails, the Ref releases the partly filled
// list.
PyObject* string_list(const std::vector<std::string>& items) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* s = text_object(items[i]);
        if (!s) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
    }
    return list.release();
}

// Each access builds a fresh list, so changing it does not touch the fit.
PyObject* fit_axis_names(PyObject* self, void*) {
    return guarded([&] { return string_list(unbox<FitRecord>(self).fit.axis_names); });
}

PyObject* fit_available_quantities(PyObject* self, void*) {
    return guarded([&] { return string_list(unbox<FitRecord>(self).available); });
}

// Maps each axis name to a (min, max) tuple of floats. It relies on axis_ranges being indexed in
// step with axis_names.
PyObject* fit_axis_ranges(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        const BuildupFitState& fit = unbox<FitRecord>(self).fit;
        Ref out(PyDict_New());
        if (!out) return nullptr;
        for (std::size_t k = 0; k < fit.axis_names.size(); ++k) {
            Ref key = str_object(fit.axis_names[k]);
            Ref range(Py_BuildValue("(dd)", fit.axis_ranges[k].min, fit.axis_ranges[k].max));
            if (!key || !range || PyDict_SetItem(out.get(), key.get(), range.get()) < 0) return nullptr;
        }
        return out.release();
    });
}

PyObject* fit_repr(PyObject* self) {
    return guarded([&] {
        const FitRecord& r = unbox<FitRecord>(self);
        return text_object("BuildupFit(axes=" + quoted_list(r.fit.axis_names) +
                           ", n_points=" + std::to_string(r.n_points) + ", quantities=" + quoted_list(r.available) +
                           ")");
    });
}

// ---- interpolate ------------------------------------------------------------------------------

struct AxisArgument {
    // The axis keyword's name, converted from the call's kwnames.
    std::string name;
    PyObject* value;  // borrowed from the call
};

// Splits the call into the two named parameters (bound with the usual texts) and the axis keywords.
bool bind_interpolate(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** named,
                      std::vector<AxisArgument>& axes) {
    // Positional values are copied first. The values of "quantity" and "warn" keywords are
    // appended after them, and a new kwnames tuple holding just those names is built so
    // bind_arguments sees the usual vectorcall layout. Every other keyword becomes an axis.
    // Example: interpolate(t=12.5, quantity="x") gives flat ["x"], kwnames ("quantity",) and axes
    // [t=12.5].
    std::vector<PyObject*> flat(args, args + nargs);
    std::vector<PyObject*> named_keys;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        if (PyUnicode_CompareWithASCIIString(name, "quantity") == 0 ||
            PyUnicode_CompareWithASCIIString(name, "warn") == 0) {
            named_keys.push_back(name);
            flat.push_back(args[nargs + k]);
            continue;
        }
        std::string text;
        if (!key_text(name, text)) return false;
        axes.push_back({std::move(text), args[nargs + k]});
    }
    Ref named_kw;
    if (!named_keys.empty()) {
        named_kw = Ref(PyTuple_New(static_cast<Py_ssize_t>(named_keys.size())));
        if (!named_kw) return false;
        for (std::size_t i = 0; i < named_keys.size(); ++i)
            PyTuple_SET_ITEM(named_kw.get(), static_cast<Py_ssize_t>(i), Py_NewRef(named_keys[i]));
    }
    // Passing the original `nargs` makes only the leading entries positional. They bind to
    // quantity, then warn, and neither is required.
    return bind_arguments("interpolate", flat.data(), nargs, named_kw.get(), {"quantity", "warn"}, 0, named);
}

PyObject* warnings_module() {
    // Imported on first use and kept for the life of the process.
    static PyObject* module = nullptr;
    // On import failure the module stays null and the import is tried again on the next call.
    if (!module) module = PyImport_ImportModule("warnings");
    return module;
}

// Builds one message covering every outside axis, joined by "; ". It returns false when
// warnings.warn raises, for example when a warnings filter turns the UserWarning into an error,
// and that exception then ends interpolate.
bool warn_extrapolation(const BuildupFitState& fit, const std::vector<double>& point,
                        const std::vector<std::size_t>& outside) {
    std::string message = "Extrapolating: ";
    for (std::size_t i = 0; i < outside.size(); ++i) {
        const std::size_t k = outside[i];
        if (i) message += "; ";
        message += fit.axis_names[k] + "=" + fmt_plain(point[k]) + " is outside simulated range [" +
                   fmt_plain(fit.axis_ranges[k].min) + ", " + fmt_plain(fit.axis_ranges[k].max) + "]";
    }
    message += ". Build-up factor may be inaccurate.";
    PyObject* warnings = warnings_module();
    if (!warnings) return false;
    Ref text = str_object(message);
    if (!text) return false;
    Ref done(PyObject_CallMethod(warnings, "warn", "OO", text.get(), PyExc_UserWarning));
    return static_cast<bool>(done);
}

// Maps each outside axis to (value, min, max). The dict is empty when the point is inside on every
// axis.
PyObject* extrapolated_axes(const BuildupFitState& fit, const std::vector<double>& point,
                            const std::vector<std::size_t>& outside) {
    Ref out(PyDict_New());
    if (!out) return nullptr;
    for (std::size_t k : outside) {
        Ref key = str_object(fit.axis_names[k]);
        Ref entry(Py_BuildValue("(ddd)", point[k], fit.axis_ranges[k].min, fit.axis_ranges[k].max));
        if (!key || !entry || PyDict_SetItem(out.get(), key.get(), entry.get()) < 0) return nullptr;
    }
    return out.release();
}

// An explicit `quantity` takes priority over the default. Either one must appear in `available`.
// Example: with ["a","b"] and no quantity, a ValueError lists both names.
bool choose_quantity(const FitRecord& r, const std::optional<std::string>& requested, std::string& quantity) {
    if (!requested) {
        if (!r.default_quantity) {
            raise_value_error("Fit has multiple quantities " + quoted_list(r.available) +
                              "; pass quantity= to disambiguate.");
            return false;
        }
        quantity = *r.default_quantity;
    } else {
        quantity = *requested;
    }
    if (std::find(r.available.begin(), r.available.end(), quantity) == r.available.end()) {
        raise_value_error("Quantity '" + quantity + "' not available. Available: " + quoted_list(r.available));
        return false;
    }
    return true;
}

// The axis keywords in axis-name order, as floats.
bool query_point(const BuildupFitState& fit, const std::vector<AxisArgument>& given, std::vector<double>& point) {
    if (given.empty()) {
        raise_value_error("Expected axes " + quoted_list(fit.axis_names) + ", got none");
        return false;
    }
    std::vector<std::string> names;
    for (const AxisArgument& a : given) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    if (names != fit.axis_names) {
        raise_value_error("Expected axes " + quoted_list(fit.axis_names) + ", got " + quoted_list(names));
        return false;
    }
    point.clear();
    for (const std::string& axis : fit.axis_names) {
        const auto match = std::find_if(given.begin(), given.end(), [&](const AxisArgument& a) { return a.name == axis; });
        if (match == given.end()) {
            Ref key = str_object(axis);
            if (key) PyErr_SetObject(PyExc_KeyError, key.get());
            return false;
        }
        // PyFloat_AsDouble also accepts objects that define __float__ or __index__. Any other type
        // fails with its own TypeError.
        double v = PyFloat_AsDouble(match->value);
        if (v == -1.0 && PyErr_Occurred()) return false;
        point.push_back(v);
    }
    return true;
}

// Steps run in this order: bind, quantity (None means omitted), warn (only a real bool), choose
// quantity, build the point, range test, optional warning, evaluate. The warning is issued before
// evaluation, so a warning turned into an error stops the call before any value is computed.
PyObject* fit_interpolate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* named[2];
        std::vector<AxisArgument> given;
        if (!bind_interpolate(args, nargs, kwnames, named, given)) return nullptr;
        const FitRecord& r = unbox<FitRecord>(self);
        std::optional<std::string> requested;
        // emplace() makes an empty string inside `requested`, and arg_str then fills it in place.
        if (named[0] && named[0] != Py_None && !arg_str(named[0], "quantity", requested.emplace())) return nullptr;
        bool warn = true;
        if (named[1] && !arg_bool(named[1], "warn", warn)) return nullptr;
        std::string quantity;
        std::vector<double> point;
        if (!choose_quantity(r, requested, quantity) || !query_point(r.fit, given, point)) return nullptr;

        std::vector<std::size_t> outside;
        for (std::size_t k = 0; k < point.size(); ++k)
            if (point[k] < r.fit.axis_ranges[k].min || point[k] > r.fit.axis_ranges[k].max) outside.push_back(k);
        if (!outside.empty() && warn && !warn_extrapolation(r.fit, point, outside)) return nullptr;

        const std::optional<double> value = evaluate_fit(r.fit, quantity, point);
        // evaluate_fit gives no value when the chosen quantity has no fit, and that becomes a
        // ValueError.
        if (!value) return raise_value_error("Quantity '" + quantity + "' not in fits");
        Ref axes(extrapolated_axes(r.fit, point, outside));
        if (!axes) return nullptr;
        // Sigma is always NaN here. The extrapolated flag is true exactly when at least one axis
        // was outside its range.
        return new_interpolation_result(*value, std::nan(""), !outside.empty(), axes.get());
    });
}

// All three attributes are read-only, because no setter is given.
PyGetSetDef fit_getset[] = {
    {"axis_names", fit_axis_names, nullptr, "Axis names (the keys of the points), sorted.", nullptr},
    {"available_quantities", fit_available_quantities, nullptr,
     "Quantities that can be interpolated, sorted (composite totals included).", nullptr},
    {"axis_ranges", fit_axis_ranges, nullptr, "Axis name -> (min, max) over the simulated points.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef fit_methods[] = {
    {"interpolate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fit_interpolate)),
     METH_FASTCALL | METH_KEYWORDS,
     "interpolate($self, quantity=None, warn=True, **kwargs)\n--\n\n"
     "Predict the build-up factor of `quantity` at the point given by one\n"
     "keyword argument per axis, e.g. `fit.interpolate(t=12.5)`.\n"
     "\n"
     "`quantity` may be omitted when the fit has exactly one. Outside the\n"
     "simulated range of any axis the result is marked as extrapolated and,\n"
     "with `warn=True`, a UserWarning is issued. Returns an\n"
     "InterpolationResult whose `sigma` is NaN."},
    {nullptr, nullptr, 0, nullptr},
};

const char fit_doc[] =
    "BuildupFit(points, results)\n--\n\n"
    "Analytical-form fit of build-up factor across a set of MC points.\n"
    "\n"
    "`points` is a list of dicts mapping axis name to value (e.g. a layer\n"
    "thickness) and `results[j]` the BuildupResult simulated at `points[j]`.\n"
    "In one dimension each quantity is fitted with the Shin-Ishii double\n"
    "exponential B(x) = A exp(-a1 x) + (1 - A) exp(-a2 x) (coupled-photon doses\n"
    "with b x^p (1 - exp(-c x)) instead); in more dimensions with a\n"
    "thin-plate-spline radial basis function interpolant of ln B.\n"
    "\n"
    "Each point's uncertainty mc_std_dev / pk weights the one-dimensional\n"
    "least-squares fit (and smooths the spline).";

}  // namespace

// Calling BuildupFit(points, results) reaches fit_new with the usual args tuple and kwargs dict.
// boxed_dealloc<FitRecord> destroys the stored record.
PyTypeObject* create_buildup_fit_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(fit_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<FitRecord>)},
        {Py_tp_repr, reinterpret_cast<void*>(fit_repr)},
        {Py_tp_getset, fit_getset},
        {Py_tp_methods, fit_methods},
        {Py_tp_doc, const_cast<char*>(fit_doc)},
        {0, nullptr},
    };
    // Sized for Boxed<FitRecord> so the record lives inside the object. The immutable-type flag
    // stops attributes being set on the class.
    PyType_Spec spec = {"vornel_core.BuildupFit", sizeof(Boxed<FitRecord>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py
