// The library's failures as Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

namespace ecgdsp::python {

// FloatingPointError for the library's floating-point conditions,
// IndexError for a child-list read out of bounds, MemoryError for a failed
// allocation (pybind11's own translation of std::bad_alloc).
void register_library_errors(pybind11::module_& m);

} // namespace ecgdsp::python
