// BuildupModel: analytic build-up factor models, made by static methods only.
#include <string>

#include "boxed.hpp"
#include "class_types.hpp"
#include "convert.hpp"
#include "core/buildup.hpp"
#include "core/format.hpp"

namespace vornel::py {
namespace {

using Kind = BuildupModel::Kind;

// Wraps a core model in a new BuildupModel instance of the registered class type. Each static
// factory below returns through here, so a failure inside box comes back as a null result.
PyObject* make(BuildupModel model) { return box(class_types().buildup_model, std::move(model)); }

// Binds against an empty parameter list, so the only valid call is `BuildupModel.none()`.
PyObject* model_none(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        if (!bind_arguments("none", args, nargs, kwnames, {}, 0, nullptr)) return nullptr;
        return make(BuildupModel::none());
    });
}

// One required parameter `a`, bound before it is converted. Because of the short-circuit `||`, a
// binding error is reported before any float conversion is tried.
PyObject* model_linear(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        double slope = 0.0;
        if (!bind_arguments("linear", args, nargs, kwnames, {"a"}, 1, a) || !arg_f64(a[0], "a", slope)) return nullptr;
        return make(BuildupModel::linear(slope));
    });
}

// `coeffs` is converted as a whole into a vector of doubles and then moved into the core model.
// The first item that is not a float fails the whole call.
PyObject* model_polynomial(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        std::vector<double> coeffs;
        if (!bind_arguments("polynomial", args, nargs, kwnames, {"coeffs"}, 1, a) ||
            !arg_f64_list(a[0], "coeffs", coeffs))
            return nullptr;
        return make(BuildupModel::polynomial(std::move(coeffs)));
    });
}

// The three parameters are converted in the order a, alpha1, alpha2. The first one that fails is
// the one named in the raised error, and the rest are not looked at.
PyObject* model_taylor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[3];
        double big_a = 0.0, alpha1 = 0.0, alpha2 = 0.0;
        if (!bind_arguments("taylor", args, nargs, kwnames, {"a", "alpha1", "alpha2"}, 3, a) ||
            !arg_f64(a[0], "a", big_a) || !arg_f64(a[1], "alpha1", alpha1) || !arg_f64(a[2], "alpha2", alpha2))
            return nullptr;
        return make(BuildupModel::taylor(big_a, alpha1, alpha2));
    });
}

PyObject* model_constant(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded([&]() -> PyObject* {
        PyObject* a[1];
        double value = 0.0;
        if (!bind_arguments("constant", args, nargs, kwnames, {"value"}, 1, a) || !arg_f64(a[0], "value", value))
            return nullptr;
        return make(BuildupModel::constant(value));
    });
}

// Builds text that reads as the factory call that would rebuild the model. Scalars use fmt_plain,
// while polynomial coefficients use fmt_float_literal and are joined with ", " after the first.
std::string repr_text(const BuildupModel& m) {
    switch (m.kind) {
        case Kind::None:
            return "BuildupModel.none()";
        case Kind::Linear:
            return "BuildupModel.linear(a=" + fmt_plain(m.a) + ")";
        case Kind::Polynomial: {
            std::string list = "[";
            for (std::size_t i = 0; i < m.coeffs.size(); ++i) {
                if (i) list += ", ";
                list += fmt_float_literal(m.coeffs[i]);
            }
            // The list text opens with "[" above; its closing bracket is added here together with
            // the call's ")". An empty coeffs vector gives "coeffs=[]".
            return "BuildupModel.polynomial(coeffs=" + list + "])";
        }
        case Kind::Taylor:
            return "BuildupModel.taylor(a=" + fmt_plain(m.a) + ", alpha1=" + fmt_plain(m.alpha1) +
                   ", alpha2=" + fmt_plain(m.alpha2) + ")";
        case Kind::Constant:
            return "BuildupModel.constant(value=" + fmt_plain(m.value) + ")";
    }
    // Reached only if `kind` holds a value outside the five listed enumerators. It falls back to
    // the none text.
    return "BuildupModel.none()";
}

// Converts the repr text using its exact byte length. Any failure raised inside is caught by
// `guarded`.
PyObject* model_repr(PyObject* self) {
    return guarded([&] {
        const std::string text = repr_text(unbox<BuildupModel>(self));
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

// Fills two PyMethodDef fields at once: the function pointer, cast through a plain
// function-pointer type, and the fast-call, keyword and static flags. Because of METH_STATIC the
// first parameter is never a model instance, and the factories ignore it.
#define VORNEL_STATIC(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), \
                          METH_FASTCALL | METH_KEYWORDS | METH_STATIC

// Table of the five static factories. Each docstring starts with a "name(args)\n--\n\n" header,
// which CPython exposes as the text signature. The null entry ends the table.
PyMethodDef model_methods[] = {
    {"none", VORNEL_STATIC(model_none), "none()\n--\n\nNo build-up correction (B = 1)."},
    {"linear", VORNEL_STATIC(model_linear), "linear(a)\n--\n\nLinear build-up: B = 1 + a * mu_t."},
    {"polynomial", VORNEL_STATIC(model_polynomial),
     "polynomial(coeffs)\n--\n\nPolynomial build-up: B = 1 + a1*(mu_t) + a2*(mu_t)^2 + ..."},
    {"taylor", VORNEL_STATIC(model_taylor),
     "taylor(a, alpha1, alpha2)\n--\n\nTaylor build-up: B = A*exp(-alpha1*mu_t) + (1-A)*exp(-alpha2*mu_t)."},
    {"constant", VORNEL_STATIC(model_constant),
     "constant(value)\n--\n\nConstant build-up: B = value (fixed scalar, e.g. from MC-computed buildup)."},
    {nullptr, nullptr, 0, nullptr},
};

#undef VORNEL_STATIC

}  // namespace

// Py_tp_new is set to no_constructor, and Python objects of this type are built only through
// `make` in the factories above. The immutable-type flag stops attributes being set on the class
// itself.
PyTypeObject* create_buildup_model_type() {
    PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<BuildupModel>)},
        {Py_tp_repr, reinterpret_cast<void*>(model_repr)},
        {Py_tp_methods, model_methods},
        {Py_tp_doc, const_cast<char*>("Build-up factor model.")},
        {0, nullptr},
    };
    // The instance size is that of Boxed<BuildupModel>, so the C++ model is stored inside the
    // Python object. boxed_dealloc<BuildupModel> releases it.
    PyType_Spec spec = {"vornel_core.BuildupModel", sizeof(Boxed<BuildupModel>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace vornel::py

#include "resolve_buildup.hpp"

namespace vornel::py {

// A missing argument (null) or None both give the no-build-up model. Any other type must be a
// BuildupModel or a subclass: it sets a mismatch naming "BuildupModel", then wraps it with the
// argument name. On success the boxed model is copied into `out`.
bool arg_buildup_model(PyObject* argument, const char* name, BuildupModel& out) {
    if (!argument || argument == Py_None) {
        out = BuildupModel::none();
        return true;
    }
    if (!PyObject_TypeCheck(argument, class_types().buildup_model)) {
        set_type_mismatch(argument, "BuildupModel");
        wrap_argument_error(name);
        return false;
    }
    out = unbox<BuildupModel>(argument);
    return true;
}

}  // namespace vornel::py
