#include "library_errors.hpp"

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp::python {

void register_library_errors(pybind11::module_& m) {
    // What the readers and writers note (a signal skipped, a calibration
    // kept): warnings, so that warnings filters and notebooks handle them.
    PyObject* warning = PyErr_NewExceptionWithDoc(
        "ecgdsp.EcgdspWarning", "What ecgdsp's readers and writers note about a file (a signal skipped, a value kept).",
        PyExc_UserWarning, nullptr);
    if (!warning) throw pybind11::error_already_set();
    m.attr("EcgdspWarning") = pybind11::reinterpret_steal<pybind11::object>(warning);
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
