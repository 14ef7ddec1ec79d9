// lowpass_taps, filter_record, prd and prdn.
#pragma once

#include <pybind11/pybind11.h>

namespace ecgdsp::python {

void register_signal_functions(pybind11::module_& m);

} // namespace ecgdsp::python
