// Material: composition by nuclide, element or formula, density and fraction type.
#include "py_material.hpp"

#include <string>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/composition.hpp"
#include "core/format.hpp"

namespace vornel::py {
namespace {

// Copies a dict of name to fraction into out in dict insertion order, appending after whatever out
// already holds. PyDict_Check also accepts dict subclasses; anything else gets a type mismatch
// wrapped with the argument name "composition".
bool arg_composition(PyObject* obj, std::vector<std::pair<std::string, double>>& out) {
    if (!PyDict_Check(obj)) {
        set_type_mismatch(obj, "PyDict");
        wrap_argument_error("composition");
        return false;
    }
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // pos is the cursor that PyDict_Next advances; key and value come back as borrowed references.
    while (PyDict_Next(obj, &pos, &key, &value)) {
        // A value's __float__ is caller code that may empty the dict: keep the pair alive meanwhile.
        Ref held_key(Py_NewRef(key)), held_value(Py_NewRef(value));
        std::string name;
        double fraction = 0.0;
        // A non-string key and a non-numeric value are both reported under the name "composition";
        // the first bad entry stops the walk and leaves out partly filled.
        if (!arg_str(held_key.get(), "composition", name) || !arg_f64(held_value.get(), "composition", fraction))
            return false;
        out.emplace_back(std::move(name), fraction);
    }
    return true;
}

// out points into the Python object's storage, so it stays valid only while obj is alive; in
// material_mix the call arguments live for the whole call.
bool arg_material(PyObject* obj, const char* name, const Material*& out) {
    if (!PyObject_TypeCheck(obj, class_types().material)) {
        set_type_mismatch(obj, "Material");
        wrap_argument_error(name);
        return false;
    }
    out = &unbox<Material>(obj);
    return true;
}

PyObject* material_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        PyObject* a[3];
        // composition and density are required and fraction is optional; a null a[2] keeps the
        // default "mass".
        if (!bind_arguments("Material", args, kwargs, {"composition", "density", "fraction"}, 2, a)) return nullptr;
        std::vector<std::pair<std::string, double>> composition;
        double density = 0.0;
        std::string fraction = "mass";
        if (!arg_composition(a[0], composition) || !arg_f64(a[1], "density", density)) return nullptr;
        if (a[2] && !arg_str(a[2], "fraction", fraction)) return nullptr;
        // Checks on the converted values, such as the accepted fraction names and the density, are
        // left to make_material, whose error is raised through raise_core.
        auto material = make_material(std::move(composition), density, std::move(fraction));
        if (!material) return raise_core(material.error());
        return box(type, std::move(*material));
    });
}

// Builds a str-to-float dict from the pairs in order; if a name repeats, the later value replaces
// the earlier one.
PyObject* fractions_dict(const std::vector<std::pair<std::string, double>>& items) {
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, value] : items) {
        // Sized: a key may hold an embedded NUL, which a C-string key would cut off.
        Ref k(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
        Ref v(PyFloat_FromDouble(value));
        // Any failed allocation or insertion returns null with the Python error set, and the Refs
        // drop k, v and the partial dict.
        if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* material_composition(PyObject* self, void*) {
    return guarded([&] { return fractions_dict(unbox<Material>(self).composition); });
}

PyObject* material_density(PyObject* self, void*) { return PyFloat_FromDouble(unbox<Material>(self).density); }

PyObject* material_fraction(PyObject* self, void*) {
    const std::string& f = unbox<Material>(self).fraction;
    return PyUnicode_FromStringAndSize(f.data(), static_cast<Py_ssize_t>(f.size()));
}

PyObject* material_nuclide_mass_fractions(PyObject* self, PyObject*) {
    return guarded([&]() -> PyObject* {
        // The nuclide breakdown is resolved from the stored composition on every call; nothing is
        // cached on the object.
        auto fractions = resolve_nuclide_fractions(unbox<Material>(self));
        if (!fractions) return raise_core(fractions.error());
        Ref dict(PyDict_New());
        if (!dict) return nullptr;
        for (const NuclideFraction& nf : *fractions) {
            Ref v(PyFloat_FromDouble(nf.fraction));
            // Keys are added by C string, in the order resolve_nuclide_fractions returns them.
            if (!v || PyDict_SetItemString(dict.get(), nf.nuclide.c_str(), v.get()) < 0) return nullptr;
        }
        return dict.release();
    });
}

// Mix is a compile-time function pointer, so one body serves both mixing rules; name only labels
// argument errors.
template <Result<Material> (*Mix)(const Material&, double, const Material&, double)>
PyObject* material_mix(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[4];
        if (!bind_arguments(name, args, nargs, kwnames, {"mat_a", "frac_a", "mat_b", "frac_b"}, 4, a)) return nullptr;
        const Material* mat_a = nullptr;
        const Material* mat_b = nullptr;
        double frac_a = 0.0, frac_b = 0.0;
        // Arguments are checked in order mat_a, frac_a, mat_b, frac_b, and the first failure stops
        // the call with its own argument name.
        if (!arg_material(a[0], "mat_a", mat_a) || !arg_f64(a[1], "frac_a", frac_a) ||
            !arg_material(a[2], "mat_b", mat_b) || !arg_f64(a[3], "frac_b", frac_b))
            return nullptr;
        // mat_a and mat_b point into the argument objects, which stay alive for the duration of
        // this call.
        auto mixed = Mix(*mat_a, frac_a, *mat_b, frac_b);
        if (!mixed) return raise_core(mixed.error());
        // The mixed result is always boxed as the registered Material type.
        return box(class_types().material, std::move(*mixed));
    });
}

// As a METH_STATIC function it receives a null first parameter, which is ignored.
PyObject* material_mass_mix(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return material_mix<mass_mix>("mass_mix", args, nargs, kwnames);
}

PyObject* material_volume_mix(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return material_mix<volume_mix>("volume_mix", args, nargs, kwnames);
}

PyObject* material_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const Material& m = unbox<Material>(self);
        std::string text = "Material(composition=[";
        // Composition is printed as a list of tuples in stored order, with names run through
        // quoted and fractions through fmt_float_literal; the fraction string is placed between
        // single quotes unchanged.
        for (std::size_t i = 0; i < m.composition.size(); ++i) {
            if (i) text += ", ";
            text += "(" + quoted(m.composition[i].first) + ", " + fmt_float_literal(m.composition[i].second) + ")";
        }
        text += "], density=" + fmt_plain(m.density) + ", fraction='" + m.fraction + "')";
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

PyGetSetDef material_getset[] = {
    {"composition", material_composition, nullptr, "Get the composition as a dict.", nullptr},
    {"density", material_density, nullptr, "Get the density in g/cm\u00b3.", nullptr},
    {"fraction", material_fraction, nullptr, "Get the fraction type (\"mass\" or \"atom\").", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The fast-call functions are cast through void(*)() to fit the PyCFunction field; CPython calls
// them with the signature chosen by the METH_FASTCALL | METH_KEYWORDS flags.
PyMethodDef material_methods[] = {
    {"nuclide_mass_fractions", material_nuclide_mass_fractions, METH_NOARGS,
     "nuclide_mass_fractions($self)\n--\n\n"
     "Get the resolved nuclide-level mass fractions as a dict.\n"
     "All composition entries (elements, nuclides, formulas) are expanded\n"
     "to individual nuclides with normalized mass fractions summing to 1.0."},
    {"volume_mix", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(material_volume_mix)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "volume_mix(mat_a, frac_a, mat_b, frac_b)\n--\n\n"
     "Mix two materials by volume fraction.\n"
     "\n"
     "Returns a new Material with density and composition computed from the\n"
     "volume-weighted combination. Fractions are normalised if they don't sum to 1.\n"
     "\n"
     "Args:\n"
     "    mat_a: First material.\n"
     "    frac_a: Volume fraction of first material.\n"
     "    mat_b: Second material.\n"
     "    frac_b: Volume fraction of second material.\n"
     "\n"
     "Returns:\n"
     "    New Material with combined composition and volume-averaged density."},
    {"mass_mix", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(material_mass_mix)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "mass_mix(mat_a, frac_a, mat_b, frac_b)\n--\n\n"
     "Mix two materials by mass fraction.\n"
     "\n"
     "Density is computed with the volume-additive rule\n"
     "(1 / rho_mix = w_a / rho_a + w_b / rho_b), matching how dense additives\n"
     "combine with a lower-density matrix when each component retains its\n"
     "bulk density. Fractions are normalised if they don't sum to 1.\n"
     "\n"
     "Args:\n"
     "    mat_a: First material.\n"
     "    frac_a: Mass fraction of first material.\n"
     "    mat_b: Second material.\n"
     "    frac_b: Mass fraction of second material.\n"
     "\n"
     "Returns:\n"
     "    New Material with combined composition and volume-additive density."},
    {nullptr, nullptr, 0, nullptr},
};

const char material_doc[] =
    "Material(composition, density, fraction=\"mass\")\n--\n\n"
    "A material defined by composition and density (g/cm\u00b3).\n"
    "\n"
    "Composition keys can be element symbols (\"Fe\"), nuclide names (\"Fe56\"),\n"
    "or chemical formulas (\"H2O\"). Fractions can be \"mass\" (default) or \"atom\".\n"
    "\n"
    "Args:\n"
    "    composition: Dict mapping element/nuclide/formula to fraction.\n"
    "    density: Material density in g/cm\u00b3.\n"
    "    fraction: \"mass\" (default) or \"atom\".";

}  // namespace

PyObject* new_material_object(const Material& material) { return box(class_types().material, material); }

PyTypeObject* create_material_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(material_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<Material>)},
        {Py_tp_repr, reinterpret_cast<void*>(material_repr)},
        {Py_tp_getset, material_getset},
        {Py_tp_methods, material_methods},
        {Py_tp_doc, const_cast<char*>(material_doc)},
        {0, nullptr},
    };
    // Sized for Boxed<Material>, matching boxed_dealloc<Material>; the immutable-type flag
    // prevents attributes from being set on the type itself.
    PyType_Spec spec = {"vornel_core.Material", sizeof(Boxed<Material>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py
