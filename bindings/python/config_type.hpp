#pragma once
// The PyAnalysisConfig type: the settings of one analysis as Python sees them,
// every attribute checked as it is set, so that a config that exists is one the
// engine can run with.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "config.hpp"

namespace vantrell::python {

// A new reference to the type, made for `module` (a heap type per module).
PyObject* make_config_type(PyObject* module);

// The settings an object of the type holds.
const AnalysisConfig& config_of(PyObject* config);

}  // namespace vantrell::python
