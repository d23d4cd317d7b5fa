/*
 * Converts a caught C++ exception into a Python one: bad_alloc becomes MemoryError, other
 * exceptions become RuntimeError.
 */
#include "errors.hpp"

#include <exception>
#include <new>

namespace vantrell::python {

void set_error_from_current_exception() {
    try {
        // Rethrowing the in-flight exception lets the catch clauses dispatch on its type.
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "internal error in the analysis engine");
    }
}


}  // namespace vantrell::python
