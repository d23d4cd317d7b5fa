#pragma once
// How failures cross into the interpreter: no C++ exception may, so every entry
// point catches at its boundary and turns what it caught into a Python exception.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vantrell::python {

// Turns the C++ exception in flight into the matching Python exception (call it
// inside a catch block).
void set_error_from_current_exception();

}  // namespace vantrell::python
