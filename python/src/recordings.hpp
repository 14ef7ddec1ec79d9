// The Recording API: Recording, PackedRecording and the functions over
// them (read and write through ecgtool's format table).
#pragma once

#include <pybind11/pybind11.h>

namespace ecgdsp::python {

void register_recordings(pybind11::module_& m);

} // namespace ecgdsp::python
