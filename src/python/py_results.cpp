// CalcResult and SecondaryGammaResult: immutable per-source-particle results with scale().
#include <string>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/flux_dose.hpp"
#include "core/format.hpp"
#include "core/secondary_gamma.hpp"
#include "py_results.hpp"

namespace vornel::py {
namespace {

// Builds a Python str from the byte range with an explicit length, so it does not stop at an
// embedded NUL byte and the text is decoded as UTF-8; on a decode or allocation failure it returns
// NULL with the exception set.
PyObject* text_object(const std::string& text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// One getter template serves every double field: the pointer-to-member is a template argument, so
// get_field<FluxRecord, &FluxRecord::flux> reads the record's flux and returns a new float, with
// no hand-written getter per field.
template <class Record, double Record::*Field>
PyObject* get_field(PyObject* self, void*) {
    return PyFloat_FromDouble(unbox<Record>(self).*Field);
}

// Shared by both result types: binds the single required "strength" (positional or keyword),
// converts it to double, and asks the core scale() for a new record. The receiver is only read, so
// the original object keeps its values.
template <class Record>
PyObject* scale_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        if (!bind_arguments("scale", args, nargs, kwnames, {"strength"}, 1, a)) return nullptr;
        double strength = 0.0;
        if (!arg_f64(a[0], "strength", strength)) return nullptr;
        auto scaled = scale(unbox<Record>(self), strength);
        // A core failure from scale() becomes a Python exception through raise_core, and nothing
        // is boxed.
        if (!scaled) return raise_core(scaled.error());
        // The scaled record is moved into a new instance of self's own type. Neither result type
        // sets Py_TPFLAGS_BASETYPE, so that type is CalcResult or SecondaryGammaResult.
        return box(Py_TYPE(self), std::move(*scaled));
    });
}

// ---- CalcResult -----------------------------------------------------------------------------

PyObject* calc_dose(PyObject* self, void*) {
    // dose is optional in the record; an absent value reads as None in Python rather than as a
    // number.
    const auto& dose = unbox<FluxRecord>(self).dose;
    if (!dose) Py_RETURN_NONE;
    return PyFloat_FromDouble(*dose);
}

// The repr lists flux, then dose only when present, then transmission and source_strength, each
// through fmt_exp3. Optical thickness, build-up and distance are left out of the text.
PyObject* calc_repr(PyObject* self) {
    return guarded([&] {
        const FluxRecord& r = unbox<FluxRecord>(self);
        std::string text = "CalcResult(flux=" + fmt_exp3(r.flux);
        if (r.dose) text += ", dose=" + fmt_exp3(*r.dose);
        text += ", transmission=" + fmt_exp3(r.transmission_fraction) +
                ", source_strength=" + fmt_exp3(r.source_strength) + ")";
        return text_object(text);
    });
}

// Every entry has a null setter, so all attributes are read-only from Python. The all-null entry
// ends the table.
PyGetSetDef calc_getset[] = {
    {"dose", calc_dose, nullptr,
     "Dose at the outer surface (None if dose conversion was not applied).\n"
     "Per source particle when `source_strength == 1.0`; otherwise scaled\n"
     "by that strength. The unit follows the unit of the strength supplied:\n"
     "particles/sec gives Sv/s, particles/hr gives Sv/hr, particles/shot\n"
     "gives Sv/shot.",
     nullptr},
    {"flux", get_field<FluxRecord, &FluxRecord::flux>, nullptr,
     "Flux at the outer surface (geometry \u00d7 transmission \u00d7 B). Per source\n"
     "particle when `source_strength == 1.0`; otherwise scaled by that\n"
     "strength.",
     nullptr},
    {"optical_thickness", get_field<FluxRecord, &FluxRecord::optical_thickness>, nullptr,
     "Total optical thickness (sum of \u03a3_r,i \u00d7 t_i).", nullptr},
    {"transmission_fraction", get_field<FluxRecord, &FluxRecord::transmission_fraction>, nullptr,
     "Transmission fraction exp(-optical_thickness).", nullptr},
    {"buildup_factor", get_field<FluxRecord, &FluxRecord::buildup_factor>, nullptr, "Build-up factor applied.",
     nullptr},
    {"total_distance_cm", get_field<FluxRecord, &FluxRecord::total_distance_cm>, nullptr,
     "Total distance from source to outer surface (cm).", nullptr},
    {"source_strength", get_field<FluxRecord, &FluxRecord::source_strength>, nullptr,
     "Source strength baked into `flux` and `dose`. 1.0 means per source\n"
     "particle (unscaled).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cast through void(*)() turns the fastcall signature into a PyCFunction without a direct cast
// between unrelated function-pointer types. METH_FASTCALL | METH_KEYWORDS tells CPython which
// signature to call it with.
PyMethodDef calc_methods[] = {
    {"scale", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(scale_method<FluxRecord>)),
     METH_FASTCALL | METH_KEYWORDS,
     "scale($self, strength)\n--\n\n"
     "Scale the per-source-particle flux and dose by an absolute source\n"
     "strength. Returns a new CalcResult; the original is unchanged. Calling\n"
     "`.scale()` again replaces the previous strength rather than compounding."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- SecondaryGammaResult -------------------------------------------------------------------

PyObject* secondary_repr(PyObject* self) {
    // Prints the neutron, secondary photon and total doses and the strength, with the same
    // fmt_exp3 formatting as CalcResult.
    return guarded([&] {
        const SecondaryGammaRecord& r = unbox<SecondaryGammaRecord>(self);
        return text_object("SecondaryGammaResult(neutron=" + fmt_exp3(r.neutron_dose) +
                           ", gamma=" + fmt_exp3(r.secondary_photon_dose) + ", total=" + fmt_exp3(r.total_dose) +
                           ", source_strength=" + fmt_exp3(r.source_strength) + ")");
    });
}

using SG = SecondaryGammaRecord;

// These are read-only double getters over SecondaryGammaRecord, built from the same get_field
// template.
PyGetSetDef secondary_getset[] = {
    {"neutron_dose", get_field<SG, &SG::neutron_dose>, nullptr,
     "Direct (uncollided) neutron dose at the detector. Per source particle\n"
     "when `source_strength == 1.0`.",
     nullptr},
    {"secondary_photon_dose", get_field<SG, &SG::secondary_photon_dose>, nullptr,
     "Secondary gamma dose at the detector. Per source particle when\n"
     "`source_strength == 1.0`.",
     nullptr},
    {"total_dose", get_field<SG, &SG::total_dose>, nullptr,
     "Total dose: neutron + secondary gamma. Per source particle when\n"
     "`source_strength == 1.0`.",
     nullptr},
    {"total_distance_cm", get_field<SG, &SG::total_distance_cm>, nullptr,
     "Total distance from source to detector (cm).", nullptr},
    {"source_strength", get_field<SG, &SG::source_strength>, nullptr,
     "Source strength baked into the dose fields. 1.0 means per source\n"
     "particle (unscaled).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// This is the same shared scale_method, instantiated for SecondaryGammaRecord.
PyMethodDef secondary_methods[] = {
    {"scale", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(scale_method<SG>)),
     METH_FASTCALL | METH_KEYWORDS,
     "scale($self, strength)\n--\n\n"
     "Scale the per-source-particle doses by an absolute source strength.\n"
     "Returns a new SecondaryGammaResult; calling `.scale()` again replaces\n"
     "the previous strength rather than compounding."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// tp_new is no_constructor, so Python code cannot build a CalcResult itself; C++ callers hand a
// record over by value and it is moved into the boxed object.
PyObject* new_calc_result(FluxRecord record) { return box(class_types().calc_result, std::move(record)); }

PyObject* new_secondary_gamma_result(SecondaryGammaRecord record) {
    // The type object comes from class_types(), so the CalcResult type must already be created and
    // registered before this is called.
    return box(class_types().secondary_gamma_result, std::move(record));
}

// The instance size is sizeof(Boxed<FluxRecord>), so the record is stored inside the Python
// object, and boxed_dealloc<FluxRecord> destroys it when the object is freed. PyType_FromSpec
// returns NULL with an exception set if creation fails.
PyTypeObject* create_calc_result_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<FluxRecord>)},
        {Py_tp_repr, reinterpret_cast<void*>(calc_repr)},
        {Py_tp_getset, calc_getset},
        {Py_tp_methods, calc_methods},
        {Py_tp_doc, const_cast<char*>("Result of a flux or dose calculation.")},
        {0, nullptr},
    };
    // Item size is 0 because the object is fixed-size. Py_TPFLAGS_IMMUTABLETYPE stops attributes
    // being set on the type itself, and without Py_TPFLAGS_BASETYPE the class cannot be
    // subclassed.
    PyType_Spec spec = {"vornel_core.CalcResult", sizeof(Boxed<FluxRecord>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

// This is laid out like the CalcResult type, but with a SecondaryGammaRecord stored inline and
// freed by its own boxed_dealloc.
PyTypeObject* create_secondary_gamma_result_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<SG>)},
        {Py_tp_repr, reinterpret_cast<void*>(secondary_repr)},
        {Py_tp_getset, secondary_getset},
        {Py_tp_methods, secondary_methods},
        {Py_tp_doc, const_cast<char*>("Result of a coupled neutron \u2192 gamma dose calculation.")},
        {0, nullptr},
    };
    PyType_Spec spec = {"vornel_core.SecondaryGammaResult", sizeof(Boxed<SG>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py
