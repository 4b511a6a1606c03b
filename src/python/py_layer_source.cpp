// Layer and Source: the immutable inputs of every calculation.
#include <string>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "py_material.hpp"

namespace vornel::py {
namespace {

// ---- Layer ----------------------------------------------------------------------------------

PyObject* layer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        // Only the first name is required (the count 1), so an omitted material leaves a[1] null;
        // the next lines treat that the same as an explicit None, and both give a void layer.
        if (!bind_arguments("Layer", args, kwargs, {"thickness", "material"}, 1, a)) return nullptr;
        PyObject* thickness_obj = a[0];
        PyObject* material_obj = a[1] ? a[1] : Py_None;
        Layer layer;
        // Thickness is converted first, so a non-numeric thickness fails here before the material
        // is examined.
        if (!arg_f64(thickness_obj, "thickness", layer.thickness)) return nullptr;
        if (material_obj != Py_None) {
            // PyObject_TypeCheck also admits subclass instances; on a mismatch the error is
            // wrapped with the argument name "material".
            if (!PyObject_TypeCheck(material_obj, class_types().material)) {
                set_type_mismatch(material_obj, "Material");
                wrap_argument_error("material");
                return nullptr;
            }
            // The layer stores its own Material value taken out of the box, not a reference to the
            // Python object passed in.
            layer.material = unbox<Material>(material_obj);
        }
        // The negated comparison rejects zero, negative values and NaN alike, because any
        // comparison with NaN is false; for example, 0.0 or -1.0 raises InvalidThickness carrying
        // that value. The check runs after the material check, so Layer(-1.0, 5) reports the
        // material type error first.
        if (!(layer.thickness > 0.0)) return raise_core(InvalidThickness{layer.thickness});
        return box(type, std::move(layer));
    });
}

// The getters only read the stored Layer; the getset table gives them no setters.
PyObject* layer_thickness(PyObject* self, void*) { return PyFloat_FromDouble(unbox<Layer>(self).thickness); }

PyObject* layer_has_material(PyObject* self, void*) { return PyBool_FromLong(unbox<Layer>(self).material.has_value()); }

PyObject* layer_material(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        const Layer& layer = unbox<Layer>(self);
        // A void layer yields None; has_material answers the same question without building an
        // object.
        if (!layer.material) Py_RETURN_NONE;
        // A new Python Material is built from the stored value on every access, so repeated reads
        // return distinct objects.
        return new_material_object(*layer.material);
    });
}

PyObject* layer_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const Layer& layer = unbox<Layer>(self);
        // The material is shown only as "...", so two layers with the same thickness but different
        // materials print alike; a void layer ends in ", void)".
        const std::string text = "Layer(thickness=" + fmt_plain(layer.thickness) +
                                 (layer.material ? ", material=...)" : ", void)");
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

// Null setters make each attribute read-only from Python.
PyGetSetDef layer_getset[] = {
    {"thickness", layer_thickness, nullptr, "Get the layer thickness in cm.", nullptr},
    {"has_material", layer_has_material, nullptr, "Check if this layer has a material (False = void).", nullptr},
    {"material", layer_material, nullptr, "Get the material (None for void layers).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The first line and the "--" separator follow the CPython signature convention that supplies
// __text_signature__ for introspection.
const char layer_doc[] =
    "Layer(thickness, material=None)\n--\n\n"
    "A spherical shell layer with thickness (cm) and optional material.\n"
    "\n"
    "Layers stack outward from the source. A layer with no material is void.\n"
    "\n"
    "Args:\n"
    "    thickness: Layer thickness in cm.\n"
    "    material: Material filling the layer, or None for a void layer.";

// ---- Source ---------------------------------------------------------------------------------

PyObject* source_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&]() -> PyObject* {
        PyObject* a[2];
        // Both particle and energy are required (count 2).
        if (!bind_arguments("Source", args, kwargs, {"particle", "energy"}, 2, a)) return nullptr;
        PyObject* particle_obj = a[0];
        PyObject* energy_obj = a[1];
        std::string particle;
        // The particle must first be a str; only then is the name mapped, and an unknown name such
        // as 'proton' raises ValueError quoting it.
        if (!arg_str(particle_obj, "particle", particle)) return nullptr;
        Source source;
        const auto parsed = particle_from_name(particle);
        if (!parsed) return raise_value_error("particle must be 'neutron' or 'photon', got '" + particle + "'");
        source.particle = *parsed;
        // convert_energy_spec fills either the monoenergetic value or the list of lines, and
        // reports the given message on a bad shape.
        if (!convert_energy_spec(energy_obj, "energy must be a float or list of (energy_eV, weight) tuples",
                                 source.energy))
            return nullptr;
        return box(type, std::move(source));
    });
}

PyObject* source_particle(PyObject* self, void*) {
    const std::string_view name = particle_name(unbox<Source>(self).particle);
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* source_energy(PyObject* self, void*) {
    const EnergySpec& energy = unbox<Source>(self).energy;
    // A monoenergetic source returns a bare float; a spectrum returns a list, e.g. lines (1e6,
    // 0.5) and (2e6, 0.5) give [(1000000.0, 0.5), (2000000.0, 0.5)].
    if (energy.mono) return PyFloat_FromDouble(energy.energy);
    // Ref owns the list, so if a later Py_BuildValue fails, dropping the Ref frees it; slots not
    // yet filled are still null from PyList_New, which list deallocation tolerates.
    Ref list(PyList_New(static_cast<Py_ssize_t>(energy.lines.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < energy.lines.size(); ++i) {
        PyObject* pair = Py_BuildValue("(dd)", energy.lines[i].energy, energy.lines[i].weight);
        if (!pair) return nullptr;
        // PyList_SET_ITEM steals the reference to pair, so pair needs no release here; it is only
        // valid for filling a freshly created list.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    // release() hands the list's reference to the caller instead of letting Ref drop it.
    return list.release();
}

PyObject* source_repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const Source& source = unbox<Source>(self);
        // A spectrum is summarised by its line count only, e.g. three lines print as "energy=3
        // lines".
        const std::string energy = source.energy.mono ? fmt_fixed0(source.energy.energy) + " eV"
                                                      : std::to_string(source.energy.lines.size()) + " lines";
        const std::string text =
            "Source(particle='" + std::string(particle_name(source.particle)) + "', energy=" + energy + ")";
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

PyGetSetDef source_getset[] = {
    {"particle", source_particle, nullptr, "Get the particle type (\"neutron\" or \"photon\").", nullptr},
    {"energy", source_energy, nullptr,
     "Get the energy specification (eV).\n\n"
     "Returns a float (eV) for monoenergetic, or list of (energy_eV, weight) for a spectrum.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char source_doc[] =
    "Source(particle, energy)\n--\n\n"
    "A radiation source with particle type and energy (eV).\n"
    "\n"
    "Args:\n"
    "    particle: \"neutron\" or \"photon\".\n"
    "    energy: Energy in eV (float), or list of (energy_eV, weight) tuples for a spectrum.";

}  // namespace

PyTypeObject* create_layer_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(layer_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<Layer>)},
        {Py_tp_repr, reinterpret_cast<void*>(layer_repr)},
        {Py_tp_getset, layer_getset},
        {Py_tp_doc, const_cast<char*>(layer_doc)},
        {0, nullptr},
    };
    // The instance size is that of Boxed<Layer>, matching boxed_dealloc<Layer> in the slots;
    // without Py_TPFLAGS_BASETYPE the type cannot be subclassed.
    PyType_Spec spec = {"vornel_core.Layer", sizeof(Boxed<Layer>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    // PyType_FromSpec returns null with a Python error set on failure, which passes straight to
    // the caller.
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

PyTypeObject* create_source_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(source_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<Source>)},
        {Py_tp_repr, reinterpret_cast<void*>(source_repr)},
        {Py_tp_getset, source_getset},
        {Py_tp_doc, const_cast<char*>(source_doc)},
        {0, nullptr},
    };
    PyType_Spec spec = {"vornel_core.Source", sizeof(Boxed<Source>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py
