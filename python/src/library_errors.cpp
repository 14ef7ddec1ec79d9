/*
 * Rethrows each C++ exception to sort it by type; one that matches neither catch leaves the
 * translator and goes to pybind11's next one.
 */
#include "library_errors.hpp"

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp::python {

void register_library_errors(pybind11::module_&) {
    pybind11::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ecgdsp::FloatingPointError& e) {
            PyErr_SetString(PyExc_FloatingPointError, e.what());
        } catch (const EListError& e) {
            PyErr_SetString(PyExc_IndexError, e.what());
        }
    });
}

} // namespace ecgdsp::python
