// A recording's annotations in Python: per annotator a NumPy structured
// array with the fields sample, time, symbol, subtype, chan, num, aux and
// duration (NaN: none), in a dict by annotator name ("" for the annotations
// of a format that names none, EDF+'s).
#pragma once

#include <pybind11/pybind11.h>

#include "records/model/recording.hpp"

namespace ecgdsp::python {

namespace py = pybind11;

// {annotator: structured array} of h's annotations at `rate` frames per
// second (the exact rate where it is not whole).
py::dict annotation_arrays(const ecgtool::RecordingHeader& h, double rate);

// h's annotations and annotators from such a dict (arrays or anything with
// those fields: time or sample needed, the others optional), or from a
// sequence of (onset s, duration s or None, text) tuples (comments of an
// unnamed annotator); None: none. TypeError or ValueError otherwise.
void set_annotation_arrays(ecgtool::RecordingHeader& h, const py::object& value, double rate);

} // namespace ecgdsp::python
