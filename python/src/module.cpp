// The extension module ecgdsp._ecgdsp: the library's filters and packing,
// and ecgtool's recordings, for NumPy arrays.
#include <pybind11/pybind11.h>

#include "ecgdsp/version.h"
#include "diagnostic_filters.hpp"
#include "library_errors.hpp"
#include "records/base/interrupts.hpp"
#include "record_blocks.hpp"
#include "recordings.hpp"
#include "signal_functions.hpp"
#include "stream_filter.hpp"

PYBIND11_MODULE(_ecgdsp, m) {
    // The docstrings begin with the Python signatures (the C++ ones would
    // show every argument as an object).
    pybind11::options options;
    options.disable_function_signatures();
    m.doc() = "The ecgdsp library for NumPy arrays (see the package ecgdsp).";
    m.attr("__version__") = ECGDSP_VERSION_STRING;
    // A signal during a call stops its work and reaches Python's handlers;
    // it never ends the process from here.
    ecgtool::use_library_signals();
    ecgdsp::python::register_library_errors(m);
    ecgdsp::python::register_signal_functions(m);
    ecgdsp::python::register_record_blocks(m);
    ecgdsp::python::register_stream_filter(m);
    ecgdsp::python::register_recordings(m);
    // The diagnostic filters: check_response and filter_presets.
    ecgdsp::python::register_diagnostic_filters(m);
}
