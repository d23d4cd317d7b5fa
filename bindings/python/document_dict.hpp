#pragma once
// The result document as Python objects, built straight from the engine's
// records: equal to json.loads of its compact JSON text in every key, value,
// type and key order, without the text.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "output/document.hpp"

namespace vantrell::python {

// A new reference to the dict, or null with a Python exception set. Calls
// PyErr_CheckSignals now and then, so that Ctrl-C stops a large document too.
PyObject* document_to_dict(const ResultDocument& document);

}  // namespace vantrell::python
