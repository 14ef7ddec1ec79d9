// A Recording's whole state as plain Python objects, for pickle (and so for
// multiprocessing and Dask, whose tasks return recordings).
#pragma once

#include <pybind11/pybind11.h>

#include "recording_object.hpp"

namespace ecgdsp::python {

// Everything a Recording holds: its samples, every channel's calibration
// and the header (start, comments, annotations, counter, wide samples).
py::tuple recording_state(const Recording& r);
// The Recording that recording_state gave; ValueError for another tuple.
Recording recording_of_state(const py::tuple& state);

} // namespace ecgdsp::python
