// Recording, read, write, pack_recording, unpack_recording, read_packed and
// PackedRecording: ecgtool's readers, writers, container and host calls for
// Python.
#pragma once

#include <pybind11/pybind11.h>

namespace ecgdsp::python {

void register_recordings(pybind11::module_& m);

} // namespace ecgdsp::python
