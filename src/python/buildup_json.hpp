// The JSON file form of a list of build-up records, through the standard `json` module.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace vornel::py {

// A str argument as a file-system path (no expansion of any kind); wrapped TypeError otherwise.
bool arg_path(PyObject* obj, const char* name, std::string& path);

// json.dumps(payload, indent=2) written to `path`; the previous file survives any failure.
bool save_json(PyObject* payload, const std::string& path);

// json.loads of the file's UTF-8 text (new reference), or nullptr with OSError / the decoder's error.
PyObject* load_json(const std::string& path);

}  // namespace vornel::py
