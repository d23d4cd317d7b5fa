#pragma once
// What the process's environment decides for an analysis.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vantrell::python {

// More workers than this would only add memory: extraction is bounded by cores.
inline constexpr unsigned kMaxThreads = 1024;

// The number of extraction threads: VANTRELL_THREADS when set, else the
// processors this process may run on. False with ValueError set for a bad value.
bool thread_count(unsigned& out);

}  // namespace vantrell::python
