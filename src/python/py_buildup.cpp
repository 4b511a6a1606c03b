// BuildupResult and InterpolationResult: records whose dicts are shared with the caller.
#include "py_buildup.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>

#include "boxed.hpp"
#include "buildup_json.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/error.hpp"
#include "core/format.hpp"

namespace vornel::py {
namespace {

// ---- BuildupResult ----------------------------------------------------------------------------

constexpr std::size_t kRecordDictCount = 4;
// Position of the build-up dict in dicts and kRecordDictNames. scale() treats every index below it
// as a per-source quantity to be multiplied by the strength factor.
constexpr std::size_t kBuildupIndex = 3;
// The order is part of the layout: the getset closures 0 to 3, the public accessors at 1, 2 and 3,
// and synthesize_geometry's argument order all index by it.
constexpr const char* kRecordDictNames[kRecordDictCount] = {"mc", "mc_std_dev", "pk", "buildup"};

// Each of the four dict slots is null only after record_clear. All readers therefore go through
// record_dict.
struct BuildupResultObject {
    PyObject_HEAD
    PyObject* dicts[kRecordDictCount];  // mc, mc_std_dev, pk, buildup: strong references, never copies
    // Set from the constructor default 0.0, from_dict, or the setter. The value is stored as
    // given, and no range is enforced.
    double optical_thickness;
    // Read-only from Python. It is 1.0 for new records and is set by from_dict or by scale, which
    // returns a new record instead of changing this one.
    double source_strength;
};

// Unchecked cast. Callers must already know obj is a BuildupResult, through the type's own slots
// or is_buildup_result.
BuildupResultObject* as_record(PyObject* obj) { return reinterpret_cast<BuildupResultObject*>(obj); }

// The stored dict (borrowed). Only a record already torn down by the cycle collector lacks one;
// it then gets a fresh empty dict rather than handing out a null pointer.
PyObject* record_dict(PyObject* self, std::size_t index) {
    // Taking a reference to the slot lets a lazily created dict be stored, so later calls return
    // that same dict. It returns null only if PyDict_New fails, with its exception set.
    PyObject*& slot = as_record(self)->dicts[index];
    if (!slot) slot = PyDict_New();
    return slot;
}

// Passing the explicit length keeps any embedded NUL bytes instead of stopping at the first one.
PyObject* text_object(const std::string& text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Holds temporary strong references while a conversion may run arbitrary Python code.
bool float_of(PyObject* value, double& out) {
    // The extra reference keeps value alive even if its __float__ drops the last other reference
    // to it. A result of -1.0 counts as failure only when an exception is actually pending,
    // because -1.0 is also a valid float.
    Ref hold(Py_NewRef(value));
    out = PyFloat_AsDouble(hold.get());
    return !(out == -1.0 && PyErr_Occurred());
}

// Never returns a failed repr. The repr's exception is cleared and the fallback text is used, so
// null comes back only if building the fallback string itself fails.
PyObject* repr_or(PyObject* obj, const char* fallback) {
    PyObject* text = PyObject_Repr(obj);
    if (text) return text;
    PyErr_Clear();
    return PyUnicode_FromString(fallback);
}

// Has the same fallback behaviour as repr_or, applied to the name of obj's type.
PyObject* type_name_or(PyObject* obj, const char* fallback) {
    PyObject* name = PyType_GetName(Py_TYPE(obj));
    if (name) return name;
    PyErr_Clear();
    return PyUnicode_FromString(fallback);
}

// Validates without keeping anything. Every value must convert with float(), and the first one
// that does not raises TypeError naming the field, the repr of the key and the type of the value.
// For example, {"dose-AP-neutron": "x"} under "mc" reports key 'dose-AP-neutron', got str. The
// dict, key and value are held strongly while conversion code runs.
bool check_float_values(PyObject* dict, const char* field) {
    Ref hold(Py_NewRef(dict));
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(hold.get(), &pos, &key, &value)) {
        Ref k(Py_NewRef(key));
        Ref v(Py_NewRef(value));
        double unused = 0.0;
        if (float_of(v.get(), unused)) continue;
        PyErr_Clear();
        Ref key_text(repr_or(k.get(), "<unrepr>"));
        Ref type_text(type_name_or(v.get(), "<unknown>"));
        if (!key_text || !type_text) return false;
        PyErr_Format(PyExc_TypeError, "BuildupResult.%s value at key %U must be float, got %U", field, key_text.get(),
                     type_text.get());
        return false;
    }
    return true;
}

// Takes ownership of the four dicts only after tp_alloc succeeds. If allocation fails they are
// still owned by the caller's Refs and are released there.
PyObject* new_buildup_result(Ref (&dicts)[kRecordDictCount], double optical_thickness, double source_strength) {
    PyTypeObject* type = class_types().buildup_result;
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    BuildupResultObject* r = as_record(obj);
    for (std::size_t i = 0; i < kRecordDictCount; ++i) r->dicts[i] = dicts[i].release();
    r->optical_thickness = optical_thickness;
    r->source_strength = source_strength;
    return obj;
}

// float(d[key]) when present, else `fallback`; false with the conversion's own error.
bool optional_float(PyObject* d, const char* key, double fallback, double& out) {
    // Returns -1 from the lookup as failure, writes the fallback when the key is absent, and
    // otherwise converts the value. A failed conversion leaves out at -1.0 with the exception set.
    PyObject* value = nullptr;
    const int found = PyDict_GetItemStringRef(d, key, &value);
    if (found < 0) return false;
    out = fallback;
    if (found == 0) return true;
    Ref hold(value);
    out = PyFloat_AsDouble(value);
    return !(out == -1.0 && PyErr_Occurred());
}

// The dict form of one record: shares the payload's dicts.
PyObject* buildup_result_from_payload(PyObject* d) {
    // At least one of the four dict keys must be present. For example, {"optical_thickness": 2.0}
    // alone is rejected as the wrong shape, while {"pk": {}} is accepted.
    bool any = false;
    for (const char* name : kRecordDictNames) {
        const int has = PyDict_ContainsString(d, name);
        if (has < 0) return nullptr;
        if (has) {
            any = true;
            break;
        }
    }
    if (!any) {
        PyErr_SetString(PyExc_ValueError,
                        "BuildupResult.from_dict: dict missing all of 'mc', 'mc_std_dev', 'pk', 'buildup' - looks "
                        "like a malformed or wrong-shape payload.");
        return nullptr;
    }
    // The scalars are read before the dicts, so a bad optical_thickness is reported even when a
    // dict entry is also invalid.
    double optical_thickness = 0.0, source_strength = 1.0;
    if (!optional_float(d, "optical_thickness", 0.0, optical_thickness) ||
        !optional_float(d, "source_strength", 1.0, source_strength))
        return nullptr;
    // Present dicts are stored by reference, not copied. Records built from the same payload share
    // them with it, and later edits through either side are seen by both.
    Ref dicts[kRecordDictCount];
    for (std::size_t i = 0; i < kRecordDictCount; ++i) {
        PyObject* value = nullptr;
        const int found = PyDict_GetItemStringRef(d, kRecordDictNames[i], &value);
        if (found < 0) return nullptr;
        // A missing key gets a fresh empty dict. Null here can only come from PyDict_New failing.
        dicts[i] = Ref(found ? value : PyDict_New());
        if (!dicts[i]) return nullptr;
        // The non-dict value is already held in dicts[i], so returning here drops that reference
        // along with the others.
        if (!PyDict_Check(dicts[i].get())) {
            set_type_mismatch(dicts[i].get(), "PyDict");
            return nullptr;
        }
    }
    // Values are checked only after all four entries are known to be dicts, so a structural error
    // is reported before a value error.
    for (std::size_t i = 0; i < kRecordDictCount; ++i)
        if (!check_float_values(dicts[i].get(), kRecordDictNames[i])) return nullptr;
    return new_buildup_result(dicts, optical_thickness, source_strength);
}

// Takes no arguments: an empty name list with zero required means any positional or keyword
// argument is refused by bind_arguments. The defaults match from_dict's: four empty dicts,
// thickness 0.0, strength 1.0.
PyObject* record_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        if (!bind_arguments("BuildupResult", args, kwargs, {}, 0, nullptr)) return nullptr;
        Ref dicts[kRecordDictCount];
        for (auto& d : dicts) {
            d = Ref(PyDict_New());
            if (!d) return nullptr;
        }
        return new_buildup_result(dicts, 0.0, 1.0);
    });
}

// Heap-type instances hold a reference to their type, so the type is visited along with the four
// dicts. Py_VISIT skips null slots.
int record_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    for (PyObject* d : as_record(self)->dicts) Py_VISIT(d);
    return 0;
}

// Py_CLEAR nulls each slot before dropping it, which is why record_dict must handle a null slot
// afterwards.
int record_clear(PyObject* self) {
    for (PyObject*& d : as_record(self)->dicts) Py_CLEAR(d);
    return 0;
}

// Untracking comes first so the collector cannot visit the object while it is half cleared. The
// type is read before tp_free and released last, because each heap-type instance owns a reference
// to it.
void record_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    record_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The closure carries the dict index from record_getset. The dict itself is returned, not a copy,
// so the caller's mutations change the record.
PyObject* get_dict(PyObject* self, void* closure) {
    PyObject* d = record_dict(self, reinterpret_cast<std::uintptr_t>(closure));
    return d ? Py_NewRef(d) : nullptr;
}

// The new dict is stored by reference after every current value passes float(). Values added to it
// later are not re-checked, so scale or synthesize may still fail on them.
int set_dict(PyObject* self, PyObject* value, void* closure) {
    return guarded_int([&]() -> int {
        if (refuse_delete(value)) return -1;
        const std::size_t index = reinterpret_cast<std::uintptr_t>(closure);
        if (!PyDict_Check(value)) {
            set_type_mismatch(value, "PyDict");
            wrap_argument_error("value");
            return -1;
        }
        if (!check_float_values(value, kRecordDictNames[index])) return -1;
        // Py_XSETREF stores the new reference before dropping the old dict. Anything the old
        // dict's destruction triggers then already sees the new value.
        Py_XSETREF(as_record(self)->dicts[index], Py_NewRef(value));
        return 0;
    });
}

// Returns a new float object on every read; a failed allocation yields null with the exception
// set.
PyObject* get_optical_thickness(PyObject* self, void*) { return PyFloat_FromDouble(as_record(self)->optical_thickness); }

// Deleting the attribute is refused. Any value that arg_f64 accepts is stored as is.
int set_optical_thickness(PyObject* self, PyObject* value, void*) {
    return guarded_int([&]() -> int {
        if (refuse_delete(value)) return -1;
        double v = 0.0;
        if (!arg_f64(value, "value", v)) return -1;
        as_record(self)->optical_thickness = v;
        return 0;
    });
}

// It has no setter in record_getset, so the only way to change the strength is scale(), which
// builds a new record.
PyObject* get_source_strength(PyObject* self, void*) { return PyFloat_FromDouble(as_record(self)->source_strength); }

// Same keys in the same order, each value float(value) * factor.
PyObject* scaled_copy(PyObject* source, double factor) {
    // Builds a new dict instead of mutating the source. The keys are reused, so key order is kept,
    // and every value becomes float(value) * factor. The first value that cannot convert aborts
    // the copy.
    Ref out(PyDict_New());
    if (!out) return nullptr;
    Ref hold(Py_NewRef(source));
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(hold.get(), &pos, &key, &value)) {
        Ref k(Py_NewRef(key));
        double v = 0.0;
        if (!float_of(value, v)) return nullptr;
        Ref scaled(PyFloat_FromDouble(v * factor));
        if (!scaled || PyDict_SetItem(out.get(), k.get(), scaled.get()) < 0) return nullptr;
    }
    return out.release();
}

// Returns a new record and leaves self unchanged. The factor is relative to the strength already
// baked in, so scaling does not compound. For example, with source_strength 2.0 and mc 0.3,
// scale(10) gives factor 5, mc 1.5 and strength 10. A later scale(4) on that result gives factor
// 0.4 and mc 0.6, the same as 0.3 * 2.
PyObject* record_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        double strength = 0.0;
        if (!bind_arguments("scale", args, nargs, kwnames, {"strength"}, 1, a) || !arg_f64(a[0], "strength", strength))
            return nullptr;
        // The negated comparison rejects zero, negatives and NaN alike, because NaN > 0 is false.
        if (!(strength > 0.0)) return raise_core(InvalidSourceStrength{strength});
        // Divides by whatever strength is stored. New records and the from_dict default both use
        // 1.0, so the factor is then the requested strength itself.
        const double factor = strength / as_record(self)->source_strength;
        PyObject* buildup = record_dict(self, kBuildupIndex);
        if (!buildup) return nullptr;
        Ref dicts[kRecordDictCount];
        // A shallow copy, unscaled, because the build-up ratio does not depend on source strength.
        // The new record owns its own dict, while the values inside are shared float objects.
        dicts[kBuildupIndex] = Ref(PyDict_Copy(buildup));
        if (!dicts[kBuildupIndex]) return nullptr;
        // Indices 0, 1 and 2 are mc, mc_std_dev and pk, all below kBuildupIndex.
        for (std::size_t i = 0; i < kBuildupIndex; ++i) {
            PyObject* d = record_dict(self, i);
            if (!d) return nullptr;
            dicts[i] = Ref(scaled_copy(d, factor));
            if (!dicts[i]) return nullptr;
        }
        return new_buildup_result(dicts, as_record(self)->optical_thickness, strength);
    });
}

// The outer dict is new, but its four dict values are the stored dicts themselves. Mutating
// to_dict()["mc"] changes the record, and from_dict of the result shares them again.
PyObject* record_to_dict(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        Ref out(PyDict_New());
        if (!out) return nullptr;
        for (std::size_t i = 0; i < kRecordDictCount; ++i) {
            PyObject* d = record_dict(self, i);
            if (!d || PyDict_SetItemString(out.get(), kRecordDictNames[i], d) < 0) return nullptr;
        }
        Ref thickness(PyFloat_FromDouble(as_record(self)->optical_thickness));
        Ref strength(PyFloat_FromDouble(as_record(self)->source_strength));
        if (!thickness || !strength || PyDict_SetItemString(out.get(), "optical_thickness", thickness.get()) < 0 ||
            PyDict_SetItemString(out.get(), "source_strength", strength.get()) < 0)
            return nullptr;
        return out.release();
    });
}

// from_dict requires an actual dict (PyDict_Check) before the payload is parsed. A mismatch is
// reported as an error in argument d.
PyObject* record_from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        if (!bind_arguments("from_dict", args, nargs, kwnames, {"d"}, 1, a)) return nullptr;
        if (!PyDict_Check(a[0])) {
            set_type_mismatch(a[0], "PyDict");
            wrap_argument_error("d");
            return nullptr;
        }
        return buildup_result_from_payload(a[0]);
    });
}

// 1 when found and converted, 0 when absent, -1 on a conversion or lookup error.
int lookup_float(PyObject* dict, PyObject* key, double& out) {
    // Returns the lookup's own result when it is 0 (absent) or -1 (error). On success out holds
    // the converted value.
    PyObject* value = nullptr;
    const int found = PyDict_GetItemRef(dict, key, &value);
    if (found <= 0) return found;
    Ref hold(value);
    out = PyFloat_AsDouble(value);
    return out == -1.0 && PyErr_Occurred() ? -1 : 1;
}

// Converts the double to a new float object and inserts it under key, reporting whether both steps
// succeeded.
bool store_float(PyObject* dict, PyObject* key, double value) {
    Ref number(PyFloat_FromDouble(value));
    return number && PyDict_SetItem(dict, key, number.get()) == 0;
}

// Holds the three quantity-name strings of one geometry, owned by Refs, so they are released when
// the struct goes out of scope.
struct TotalKeys {
    Ref neutron, photon, total;
};

// The geometry is formatted into three names. "AP" gives "dose-AP-neutron",
// "dose-AP-coupled-photon" and "dose-AP-total". It fails if any of the three strings cannot be
// built.
bool make_total_keys(const char* geometry, TotalKeys& keys) {
    keys.neutron = Ref(PyUnicode_FromFormat("dose-%s-neutron", geometry));
    keys.photon = Ref(PyUnicode_FromFormat("dose-%s-coupled-photon", geometry));
    keys.total = Ref(PyUnicode_FromFormat("dose-%s-total", geometry));
    return keys.neutron && keys.photon && keys.total;
}

// Adds the neutron + coupled-photon totals of one geometry; false with an exception on failure.
bool synthesize_geometry(PyObject* mc, PyObject* std_dev, PyObject* pk, PyObject* buildup, const TotalKeys& keys) {
    // Worked example: mc neutron 2.0 and photon 0.5 give total 2.5. Standard deviations 0.3 and
    // 0.4 give sqrt(0.09 + 0.16) = 0.5. With pk neutron 1.25, buildup total is 2.5 / 1.25 = 2.0,
    // pk photon becomes 1.25 and buildup photon is 0.5 / 1.25 = 0.4.
    double mcn = 0.0, mcp = 0.0, sn = 0.0, sp = 0.0;
    int found = lookup_float(mc, keys.neutron.get(), mcn);
    // A geometry missing either mc part is skipped without error. A lookup or conversion error is
    // reported as failure.
    if (found <= 0) return found == 0;
    found = lookup_float(mc, keys.photon.get(), mcp);
    if (found <= 0) return found == 0;
    // Absent standard deviations count as 0.0. Only a lookup or conversion error aborts here.
    if (lookup_float(std_dev, keys.neutron.get(), sn) < 0 || lookup_float(std_dev, keys.photon.get(), sp) < 0)
        return false;
    // The mc and std_dev totals are written before pk is consulted. If pk then lacks the neutron
    // key, the geometry keeps these two totals and nothing else.
    if (!store_float(mc, keys.total.get(), mcn + mcp) ||
        !store_float(std_dev, keys.total.get(), std::sqrt(sn * sn + sp * sp)))
        return false;
    double pkn = 0.0;
    found = lookup_float(pk, keys.neutron.get(), pkn);
    if (found <= 0) return found == 0;
    if (!store_float(pk, keys.total.get(), pkn)) return false;
    // A zero, negative or NaN neutron point-kernel value stores the pk total but no build-up
    // ratios, which avoids dividing by it.
    if (!(pkn > 0.0)) return true;
    // Both the total and the coupled-photon factors use the neutron point-kernel value as reference.
    return store_float(buildup, keys.total.get(), (mcn + mcp) / pkn) && store_float(pk, keys.photon.get(), pkn) &&
           store_float(buildup, keys.photon.get(), mcp / pkn);
}

// Mutates the record's own dicts in place. Rerunning gives the same totals, because each run
// overwrites the same keys from the unchanged neutron and photon parts.
PyObject* record_synthesize(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        // Strong references: a value's __float__ could reassign the record's fields meanwhile.
        Ref dicts[kRecordDictCount];
        for (std::size_t i = 0; i < kRecordDictCount; ++i) {
            PyObject* d = record_dict(self, i);
            if (!d) return nullptr;
            dicts[i] = Ref(Py_NewRef(d));
        }
        // Geometries are processed in this order. The first failure returns immediately, and
        // totals already written for earlier geometries stay in the dicts.
        for (const char* geometry : {"AP", "PA", "RLAT", "LLAT", "ROT", "ISO"}) {
            TotalKeys keys;
            if (!make_total_keys(geometry, keys) ||
                !synthesize_geometry(dicts[0].get(), dicts[1].get(), dicts[2].get(), dicts[3].get(), keys))
                return nullptr;
        }
        Py_RETURN_NONE;
    });
}

// Output has the form BuildupResult(mc={...}, mc_std_dev={...}, pk={...}, buildup={...},
// optical_thickness=..., source_strength=...). The two numbers are rendered by fmt_plain.
PyObject* record_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        Ref text(PyUnicode_FromString("BuildupResult("));
        if (!text) return nullptr;
        for (std::size_t i = 0; i < kRecordDictCount; ++i) {
            PyObject* d = record_dict(self, i);
            if (!d) return nullptr;
            Ref rendered(PyObject_Repr(d));
            // A dict whose repr raises is shown as empty text after the equals sign instead of
            // failing the whole repr.
            if (!rendered) {
                PyErr_Clear();
                rendered = Ref(PyUnicode_FromString(""));
            }
            Ref piece(PyUnicode_FromFormat("%s%s=%U", i ? ", " : "", kRecordDictNames[i], rendered.get()));
            if (!piece) return nullptr;
            text = Ref(PyUnicode_Concat(text.get(), piece.get()));
            if (!text) return nullptr;
        }
        // The tail is built as a std::string and converted once. text_object keeps its exact
        // length.
        const std::string tail = ", optical_thickness=" + fmt_plain(as_record(self)->optical_thickness) +
                                 ", source_strength=" + fmt_plain(as_record(self)->source_strength) + ")";
        Ref tail_text(text_object(tail));
        if (!tail_text) return nullptr;
        return PyUnicode_Concat(text.get(), tail_text.get());
    });
}

// Every item of results must pass is_buildup_result. Items are converted through to_dict, so the
// payload is a JSON array of those dict forms, which load reads back.
PyObject* record_save(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        std::vector<Ref> records;
        std::string path;
        if (!bind_arguments("save", args, nargs, kwnames, {"results", "path"}, 2, a) ||
            !arg_object_list(a[0], "results", is_buildup_result, "BuildupResult", records) ||
            !arg_path(a[1], "path", path))
            return nullptr;
        // PyList_New leaves the slots null. PyList_SET_ITEM steals each new dict, and if a later
        // item fails, dropping the partly filled list handles the null slots.
        Ref payload(PyList_New(static_cast<Py_ssize_t>(records.size())));
        if (!payload) return nullptr;
        for (std::size_t i = 0; i < records.size(); ++i) {
            PyObject* item = record_to_dict(records[i].get(), nullptr);
            if (!item) return nullptr;
            PyList_SET_ITEM(payload.get(), static_cast<Py_ssize_t>(i), item);
        }
        if (!save_json(payload.get(), path)) return nullptr;
        Py_RETURN_NONE;
    });
}

// The file must hold a JSON array of objects. Each element goes through the same path as
// from_dict, so an element with none of the four dict keys fails the whole load.
PyObject* record_load(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        std::string path;
        if (!bind_arguments("load", args, nargs, kwnames, {"path"}, 1, a) || !arg_path(a[0], "path", path))
            return nullptr;
        Ref payload(load_json(path));
        if (!payload) return nullptr;
        // The top-level check is reported as a type mismatch, with no argument name attached.
        if (!PyList_Check(payload.get())) {
            set_type_mismatch(payload.get(), "PyList");
            return nullptr;
        }
        const Py_ssize_t n = PyList_GET_SIZE(payload.get());
        Ref out(PyList_New(n));
        if (!out) return nullptr;
        for (Py_ssize_t i = 0; i < n; ++i) {
            // The item is a borrowed reference that stays valid because payload holds the list for
            // the whole loop.
            PyObject* item = PyList_GET_ITEM(payload.get(), i);
            if (!PyDict_Check(item)) {
                set_type_mismatch(item, "PyDict");
                return nullptr;
            }
            PyObject* record = buildup_result_from_payload(item);
            if (!record) return nullptr;
            PyList_SET_ITEM(out.get(), i, record);
        }
        return out.release();
    });
}

// Packs a small dict index into the closure pointer. get_dict and set_dict unpack it through
// uintptr_t, so the numbers must match kRecordDictNames' order.
#define VORNEL_FIELD(index) reinterpret_cast<void*>(static_cast<std::uintptr_t>(index))

// The four dict properties share one getter and setter pair and differ only by closure index.
// optical_thickness takes no closure, and source_strength has no setter.
PyGetSetDef record_getset[] = {
    {"mc", get_dict, set_dict, "Monte Carlo tally per quantity (the stored dict itself).", VORNEL_FIELD(0)},
    {"mc_std_dev", get_dict, set_dict, "Standard deviation of each Monte Carlo tally (the stored dict itself).",
     VORNEL_FIELD(1)},
    {"pk", get_dict, set_dict, "Point-kernel value of each quantity (the stored dict itself).", VORNEL_FIELD(2)},
    {"buildup", get_dict, set_dict, "Build-up factor mc / pk per quantity, dimensionless (the stored dict itself).",
     VORNEL_FIELD(3)},
    {"optical_thickness", get_optical_thickness, set_optical_thickness,
     "Optical thickness of the configuration, dimensionless.", nullptr},
    {"source_strength", get_source_strength, nullptr,
     "Source strength baked into `mc`, `mc_std_dev`, and `pk`. 1.0 means per\n"
     "source particle (unscaled). Set via `scale()`.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

#undef VORNEL_FIELD

// Uses the same double cast as in module.cpp, so fastcall and METH_NOARGS functions fit the
// PyCFunction slot.
#define VORNEL_METHOD(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

// Entries marked METH_STATIC are called on the class and ignore their first parameter. save and
// load are therefore used as BuildupResult.save(...) and BuildupResult.load(...).
PyMethodDef record_methods[] = {
    {"scale", VORNEL_METHOD(record_scale), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, strength)\n--\n\n"
     "Express `mc`, `mc_std_dev` and `pk` for an absolute source strength.\n"
     "\n"
     "Returns a new BuildupResult whose values are multiplied by\n"
     "strength / source_strength, so calling `.scale()` again replaces the\n"
     "previous strength rather than compounding. `buildup` is copied\n"
     "unchanged. Raises ValueError unless strength > 0."},
    {"to_dict", VORNEL_METHOD(record_to_dict), METH_NOARGS,
     "to_dict($self)\n--\n\n"
     "Return a new dict with the keys mc, mc_std_dev, pk, buildup (the stored\n"
     "dicts themselves), optical_thickness and source_strength."},
    {"from_dict", VORNEL_METHOD(record_from_dict), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_dict(d)\n--\n\n"
     "Build a BuildupResult from its dict form. The dicts found under mc,\n"
     "mc_std_dev, pk and buildup are stored as they are (absent ones become\n"
     "empty); at least one of them must be present. optical_thickness\n"
     "defaults to 0.0 and source_strength to 1.0; other keys are ignored."},
    {"synthesize_dose_totals", VORNEL_METHOD(record_synthesize), METH_NOARGS,
     "synthesize_dose_totals($self)\n--\n\n"
     "Add dose-{geometry}-total entries (neutron plus coupled photon) for each\n"
     "geometry whose mc dict holds both parts. Standard deviations add in\n"
     "quadrature. When pk holds a positive neutron value, the total and the\n"
     "coupled-photon build-up factors are both referred to it. Changes the\n"
     "dicts in place; running it again gives the same values."},
    {"save", VORNEL_METHOD(record_save), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "save(results, path)\n--\n\n"
     "Write a list of BuildupResult to `path` as a JSON array (2-space indent).\n"
     "The previous content of `path` is replaced atomically: it stays intact\n"
     "if the save fails. Raises OSError when the file cannot be written."},
    {"load", VORNEL_METHOD(record_load), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "load(path)\n--\n\n"
     "Read a JSON array written by `save` and return a new list of\n"
     "BuildupResult, in file order."},
    {nullptr, nullptr, 0, nullptr},
};

// The text before "--" is the signature line that Python's introspection reads for
// __text_signature__.
const char record_doc[] =
    "BuildupResult()\n--\n\n"
    "Result of a single Monte Carlo build-up factor computation.\n"
    "\n"
    "The dicts `mc`, `mc_std_dev`, `pk` and `buildup` are keyed by quantity\n"
    "string (e.g. \"dose-AP-neutron\"). `mc`, `mc_std_dev` and `pk` are per\n"
    "source particle while `source_strength` is 1.0; `scale(strength)`\n"
    "expresses them for an absolute source strength. `buildup` (mc / pk) is\n"
    "dimensionless and unaffected by scaling.";

// ---- InterpolationResult ----------------------------------------------------------------------

struct InterpolationObject {
    // Unlike the build-up dicts, the axes slot is also filled by new_interpolation_result from a
    // dict produced by the fit code.
    PyObject_HEAD
    PyObject* extrapolated_axes;  // strong reference to the caller's dict
    // The predicted value that interpolation_result_value hands to the calculate functions as a
    // constant build-up factor.
    double value;
    // Stored as given, with no range check. NaN is allowed.
    double sigma;
    // An independent field. Nothing ties it to whether extrapolated_axes is empty.
    bool is_extrapolated;
};

// An unchecked cast, like as_record. Callers must hold an InterpolationResult.
InterpolationObject* as_interpolation(PyObject* obj) { return reinterpret_cast<InterpolationObject*>(obj); }

// Like record_dict, it recreates an empty dict only after interpolation_clear has nulled the slot.
PyObject* axes_dict(PyObject* self) {
    PyObject*& slot = as_interpolation(self)->extrapolated_axes;
    if (!slot) slot = PyDict_New();
    return slot;
}

// A dict (kept by reference) or None (a new empty dict).
bool arg_axes(PyObject* obj, const char* name, Ref& out) {
    // A null obj means the optional argument was not passed. Both null and None yield a new empty
    // dict, while a real dict is kept by reference and not copied.
    if (!obj || obj == Py_None) {
        out = Ref(PyDict_New());
        return static_cast<bool>(out);
    }
    if (!PyDict_Check(obj)) {
        set_type_mismatch(obj, "PyDict");
        wrap_argument_error(name);
        return false;
    }
    out = Ref(Py_NewRef(obj));
    return true;
}

// Takes the Ref by value and releases it into the object only after allocation succeeds. On
// failure the Ref drops the dict.
PyObject* make_interpolation(PyTypeObject* type, double value, double sigma, bool flag, Ref axes) {
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) return nullptr;
    InterpolationObject* r = as_interpolation(obj);
    r->extrapolated_axes = axes.release();
    r->value = value;
    r->sigma = sigma;
    r->is_extrapolated = flag;
    return obj;
}

// type is the class being instantiated and is passed through to make_interpolation. value and
// sigma are required (two required names). is_extrapolated must be a real bool when given, and
// extrapolated_axes may be a dict or None.
PyObject* interpolation_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        PyObject* a[4];
        double value = 0.0, sigma = 0.0;
        bool flag = false;
        Ref axes;
        // A null a[2] means is_extrapolated was not passed, so flag keeps its false default.
        if (!bind_arguments("InterpolationResult", args, kwargs,
                            {"value", "sigma", "is_extrapolated", "extrapolated_axes"}, 2, a) ||
            !arg_f64(a[0], "value", value) || !arg_f64(a[1], "sigma", sigma) ||
            (a[2] && !arg_bool(a[2], "is_extrapolated", flag)) || !arg_axes(a[3], "extrapolated_axes", axes))
            return nullptr;
        return make_interpolation(type, value, sigma, flag, std::move(axes));
    });
}

// Traversal visits the type, because the instance holds a reference to it, and then the axes dict.
int interpolation_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_interpolation(self)->extrapolated_axes);
    return 0;
}

// Py_CLEAR leaves the slot null, which axes_dict later replaces with an empty dict.
int interpolation_clear(PyObject* self) {
    Py_CLEAR(as_interpolation(self)->extrapolated_axes);
    return 0;
}

// Follows the same order as record_dealloc: untrack, clear, free, then drop the type reference.
void interpolation_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    interpolation_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The pointer-to-member template parameter gives one getter per double field, as used for value
// and sigma in interpolation_getset.
template <double InterpolationObject::*Field>
PyObject* get_number(PyObject* self, void*) {
    return PyFloat_FromDouble(as_interpolation(self)->*Field);
}

// Deleting is refused first. Any value that arg_f64 accepts is stored directly into the chosen
// field.
template <double InterpolationObject::*Field>
int set_number(PyObject* self, PyObject* value, void*) {
    return guarded_int([&]() -> int {
        double v = 0.0;
        if (refuse_delete(value) || !arg_f64(value, "value", v)) return -1;
        as_interpolation(self)->*Field = v;
        return 0;
    });
}

// Converts the stored bool into Python's True or False.
PyObject* get_flag(PyObject* self, void*) { return PyBool_FromLong(as_interpolation(self)->is_extrapolated); }

int set_flag(PyObject* self, PyObject* value, void*) {
    return guarded_int([&]() -> int {
        bool flag = false;
        if (refuse_delete(value) || !arg_bool(value, "value", flag)) return -1;
        as_interpolation(self)->is_extrapolated = flag;
        return 0;
    });
}

// Returns the stored dict itself, so a caller's edits to it change the record.
PyObject* get_axes(PyObject* self, void*) {
    PyObject* d = axes_dict(self);
    return d ? Py_NewRef(d) : nullptr;
}

// Assigning None installs a fresh empty dict, while a dict is stored by reference. Deleting the
// attribute is refused.
int set_axes(PyObject* self, PyObject* value, void*) {
    return guarded_int([&]() -> int {
        Ref axes;
        if (refuse_delete(value) || !arg_axes(value, "value", axes)) return -1;
        Py_XSETREF(as_interpolation(self)->extrapolated_axes, axes.release());
        return 0;
    });
}

// Shows value, sigma and the flag as lowercase true or false. extrapolated_axes is not included.
PyObject* interpolation_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const InterpolationObject* r = as_interpolation(self);
        return text_object("InterpolationResult(value=" + fmt_plain(r->value) + ", sigma=" + fmt_plain(r->sigma) +
                           ", is_extrapolated=" + (r->is_extrapolated ? "true" : "false") + ")");
    });
}

// All four properties are writable. The value and sigma accessors come from the two templates,
// specialized per field.
PyGetSetDef interpolation_getset[] = {
    {"value", get_number<&InterpolationObject::value>, set_number<&InterpolationObject::value>,
     "Predicted build-up factor.", nullptr},
    {"sigma", get_number<&InterpolationObject::sigma>, set_number<&InterpolationObject::sigma>,
     "Uncertainty of `value` (NaN when the fit gives none).", nullptr},
    {"is_extrapolated", get_flag, set_flag, "True when the query lies outside the simulated range of any axis.",
     nullptr},
    {"extrapolated_axes", get_axes, set_axes,
     "Axis name -> (query value, range min, range max) for each axis outside its\n"
     "simulated range (the stored dict itself).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Like record_doc, the first line before "--" is the signature shown by introspection.
const char interpolation_doc[] =
    "InterpolationResult(value, sigma, is_extrapolated=False, extrapolated_axes=None)\n--\n\n"
    "Build-up factor predicted by `BuildupFit.interpolate`.\n"
    "\n"
    "Can be passed as the `buildup` argument of `calculate_flux`, `calculate_dose`\n"
    "and `calculate_secondary_photon_dose`, which then use `value` as a constant\n"
    "build-up factor.";

}  // namespace

// Only the bool singletons pass. Integers such as 1 or 0 are rejected with a type mismatch,
// reported as an error in the named argument.
bool arg_bool(PyObject* obj, const char* name, bool& out) {
    if (!PyBool_Check(obj)) {
        set_type_mismatch(obj, "PyBool");
        wrap_argument_error(name);
        return false;
    }
    out = obj == Py_True;
    return true;
}

// PyObject_TypeCheck also accepts subtypes, and it reads the slot filled during module init.
bool is_buildup_result(PyObject* obj) { return PyObject_TypeCheck(obj, class_types().buildup_result); }

// These three accessors return borrowed references and cast without checking, so the caller must
// confirm is_buildup_result first. They are null only if re-creating a cleared dict fails.
PyObject* buildup_result_buildup_dict(PyObject* obj) { return record_dict(obj, kBuildupIndex); }
PyObject* buildup_result_pk_dict(PyObject* obj) { return record_dict(obj, 2); }
PyObject* buildup_result_std_dev_dict(PyObject* obj) { return record_dict(obj, 1); }

bool is_interpolation_result(PyObject* obj) { return PyObject_TypeCheck(obj, class_types().interpolation_result); }

// Reads the field without a type check. Callers pair it with is_interpolation_result.
double interpolation_result_value(PyObject* obj) { return as_interpolation(obj)->value; }

// Adds a new reference to extrapolated_axes, so the caller keeps its own. The record then shares
// that dict instead of copying it.
PyObject* new_interpolation_result(double value, double sigma, bool is_extrapolated, PyObject* extrapolated_axes) {
    return make_interpolation(class_types().interpolation_result, value, sigma, is_extrapolated,
                              Ref(Py_NewRef(extrapolated_axes)));
}

// On success out holds a strong reference to each element of obj, in order. Any element rejected
// by accept stops the conversion, with a type mismatch that names expected. out is cleared first,
// so earlier content never mixes with the new items.
bool arg_object_list(PyObject* obj, const char* name, bool (*accept)(PyObject*), const char* expected,
                     std::vector<Ref>& out) {
    Py_ssize_t n = 0;
    if (!sequence_length(obj, name, n)) return false;
    out.clear();
    out.reserve(reservation_for(n));
    return convert_items(obj, name, n, [&](Ref item) {
        if (!accept(item.get())) {
            set_type_mismatch(item.get(), expected);
            return false;
        }
        out.push_back(std::move(item));
        return true;
    });
}

// The slot table is local, but PyType_FromSpec copies what it needs, so the type outlives this
// call. Py_tp_traverse and Py_tp_clear are required because the spec sets Py_TPFLAGS_HAVE_GC.
PyTypeObject* create_buildup_result_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(record_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(record_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(record_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(record_clear)},
        {Py_tp_repr, reinterpret_cast<void*>(record_repr)},
        {Py_tp_getset, record_getset},
        {Py_tp_methods, record_methods},
        {Py_tp_doc, const_cast<char*>(record_doc)},
        {0, nullptr},
    };
    // Without Py_TPFLAGS_BASETYPE the class cannot be subclassed. Py_TPFLAGS_IMMUTABLETYPE stops
    // attributes from being set on the type object. The part of the name after the last dot
    // becomes the module attribute in add_class.
    PyType_Spec spec = {"vornel_core.BuildupResult", sizeof(BuildupResultObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

// Has no Py_tp_methods slot, so InterpolationResult exposes only its four properties and its repr.
PyTypeObject* create_interpolation_result_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(interpolation_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(interpolation_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(interpolation_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(interpolation_clear)},
        {Py_tp_repr, reinterpret_cast<void*>(interpolation_repr)},
        {Py_tp_getset, interpolation_getset},
        {Py_tp_doc, const_cast<char*>(interpolation_doc)},
        {0, nullptr},
    };
    // Uses the same flags as BuildupResult, so it is also final, immutable and tracked by the
    // cycle collector.
    PyType_Spec spec = {"vornel_core.InterpolationResult", sizeof(InterpolationObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py
