// Conversion and checking of the arguments that Python passes in. Every
// check runs before any work and names the argument in its message:
// TypeError for an object of the wrong kind, ValueError for a value out of
// range.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ecgdsp::python {

namespace py = pybind11;

using SampleArray = py::array_t<std::int16_t, py::array::c_style>;

[[noreturn]] void type_error(const std::string& message);
[[noreturn]] void value_error(const std::string& message);
// A flag: True or False (NumPy's too); TypeError for anything else (None
// would read as False).
bool flag(const py::handle& value, const char* name);
// Text of the library (a file name, a message naming one) as a str: bytes
// that are not UTF-8 as surrogate escapes, as os.fsdecode gives them.
py::str text_of(const std::string& text);

// A DeprecationWarning at the caller's line (an exception when warnings
// are errors).
void deprecated(const std::string& message);

// Whether the baseline stage runs: `baseline` (True or False); `zero=None`
// is its older spelling of False (deprecated).
bool baseline_stage(const py::handle& baseline, const py::handle& zero);

// The Python type name of an object, for messages.
std::string type_name(const py::handle& value);

// A real number (int, float or a NumPy scalar of either; not a bool).
double number(const py::handle& value, const char* name);
// A whole number within lo .. hi.
long long whole(const py::handle& value, const char* name, long long lo, long long hi);

// A sampling rate in frames per second, as ecgtool accepts it.
int rate(const py::handle& value, const char* name);
// Cut-offs and FIR length against a rate, as ecgtool accepts them.
double lowpass_cutoff(const py::handle& value, const char* name, int rate);
double baseline_cutoff(const py::handle& value, const char* name, int rate);
double fir_seconds(const py::handle& value, const char* name, int rate);

// Zero levels: a scalar for every channel or one value per channel, each a
// 16-bit ADC value.
std::vector<double> zero_levels(const py::handle& value, const char* name, int channels);

// A NumPy array of int16 samples of shape (frames, channels), any strides,
// of at most 64 channels (more is a (channels, frames) array read the wrong
// way). Its total sample count must fit the library's int lengths.
py::array samples(const py::handle& value, const char* name);
// The same with exactly `channels` channels.
py::array samples(const py::handle& value, const char* name, int channels);

int frames_of(const py::array& a);
int channels_of(const py::array& a);

// A new C-contiguous int16 array of the same shape holding a's samples.
SampleArray contiguous_copy(const py::array& a);

// An output array for samples of `like`'s shape: C-contiguous, writable
// int16 of that shape.
SampleArray output_array(const py::handle& value, const char* name, const py::array& like);

// None or a callable.
py::object callback(const py::handle& value, const char* name);

// A path: str or os.PathLike of str.
std::string path_text(const py::object& path, const char* name);

// A sample count as the library's int length; ValueError when it does not fit.
int library_length(std::size_t count, const char* name);

} // namespace ecgdsp::python
