#pragma once
// Runs one analysis with the interpreter released, and takes it back only for
// the caller's callables and stop tests, on the calling thread.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "config.hpp"
#include "output/document.hpp"

namespace vantrell::python {

// The document, or nullopt with a Python exception set (KeyboardInterrupt for a
// stop). `progress` and `file_progress` are callables or None, borrowed for the
// run. Call with the interpreter held; it is held again on return.
std::optional<ResultDocument> run_released(const AnalysisConfig& config, unsigned threads, PyObject* progress,
                                           PyObject* file_progress);

}  // namespace vantrell::python
