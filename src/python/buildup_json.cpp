#include "buildup_json.hpp"

#include <cerrno>

#include "convert.hpp"
#include "text_file.hpp"

namespace vornel::py {
namespace {

// Imported on first use and kept for the life of the process (a strong reference that is never
// released); a failed import is retried on the next call.
PyObject* json_module() {
    static PyObject* module = nullptr;
    if (!module) module = PyImport_ImportModule("json");
    return module;
}

// OSError(errno, strerror) — the subclass matching errno, without the path.
bool raise_os_error(int err) {
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);
    return false;
}

}  // namespace

bool arg_path(PyObject* obj, const char* name, std::string& path) {
    if (!PyUnicode_Check(obj)) {
        set_type_mismatch(obj, "PyString");
        wrap_argument_error(name);
        return false;
    }
    Ref encoded(PyUnicode_EncodeFSDefault(obj));
    if (!encoded) {
        wrap_argument_error(name);
        return false;
    }
    path.assign(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
    return true;
}

bool save_json(PyObject* payload, const std::string& path) {
    PyObject* json = json_module();
    if (!json) return false;
    // Serialise completely before the file is touched: a failure here leaves it as it was.
    Ref dumps(PyObject_GetAttrString(json, "dumps"));
    if (!dumps) return false;
    Ref args(PyTuple_Pack(1, payload));
    Ref kwargs(Py_BuildValue("{s:i}", "indent", 2));
    if (!args || !kwargs) return false;
    Ref text(PyObject_Call(dumps.get(), args.get(), kwargs.get()));
    if (!text) return false;
    if (!PyUnicode_Check(text.get())) {
        set_type_mismatch(text.get(), "PyString");
        return false;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (!utf8) return false;
    const auto written = replace_file_contents(path, std::string_view(utf8, static_cast<std::size_t>(size)));
    return written ? true : raise_os_error(written.error());
}

PyObject* load_json(const std::string& path) {
    const auto content = read_whole_file(path);
    if (!content) return raise_os_error(content.error()), nullptr;
    Ref text(PyUnicode_DecodeUTF8(content->data(), static_cast<Py_ssize_t>(content->size()), "strict"));
    if (!text) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
        PyErr_Clear();
        return raise_os_error(EILSEQ), nullptr;
    }
    PyObject* json = json_module();
    if (!json) return nullptr;
    return PyObject_CallMethod(json, "loads", "O", text.get());
}

}  // namespace vornel::py
