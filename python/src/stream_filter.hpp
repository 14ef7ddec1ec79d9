// StreamFilter: a streaming filter bank of its own, block by block as
// SetData filters through the process-wide one.
#pragma once

#include <pybind11/pybind11.h>

namespace ecgdsp::python {

void register_stream_filter(pybind11::module_& m);

} // namespace ecgdsp::python
