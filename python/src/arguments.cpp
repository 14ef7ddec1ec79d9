/*
 * Turns Python objects into the C++ numbers, strings and arrays the bindings work with, or throws
 * a Python exception that names the argument. Most converters test the kind first and the value
 * second: the cut-offs, the rate and the zero levels go through number() and then a limits check
 * that answers with a problem text, empty when the value is accepted. samples() passes its total
 * count to library_length(), and frames_of() and channels_of() rely on that when they narrow to
 * int. Arrays are borrowed, not copied, except in contiguous_copy(). The converters touch Python
 * objects, so they need the GIL.
 */
#include "arguments.hpp"

#include <climits>
#include <cmath>

#include "records/base/limits.hpp"

namespace ecgdsp::python {

namespace limits = ecgtool::limits;

void type_error(const std::string& message) { throw py::type_error(message); }
void value_error(const std::string& message) { throw py::value_error(message); }

void deprecated(const std::string& message) {
    // A negative result means the warning filters turned the warning into an exception. Python's
    // error is already set then, and error_already_set carries it on.
    if (PyErr_WarnEx(PyExc_DeprecationWarning, message.c_str(), 1) < 0) throw py::error_already_set();
}

// baseline is checked before zero is looked at, so a wrong baseline raises even with zero=None.
// With zero=None the result is false, also for baseline=True; other values of zero are not
// examined here.
bool baseline_stage(const py::handle& baseline, const py::handle& zero) {
    const bool on = flag(baseline, "baseline");
    if (!zero.is_none()) return on;
    deprecated("zero=None for no baseline stage is deprecated; use baseline=False");
    return false;
}

std::string type_name(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

namespace {

// An empty problem means accepted. Otherwise the ValueError reads name, value, problem, in that
// order.
void require(const std::string& problem, const char* name, double value) {
    if (!problem.empty()) value_error(std::string(name) + " " + limits::shown(value) + " " + problem);
}

// Writes a shape as Python prints a tuple: (5000, 12) for two dimensions, (5000,) with its comma
// for one, () for none.
std::string shape_text(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) s += (d ? ", " : "") + std::to_string(a.shape(d));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

} // namespace

double number(const py::handle& value, const char* name) {
    // bool derives from int in Python, so it has to be ruled out before PyLong_Check would accept
    // it. The numbers.Real test comes last and catches NumPy scalars such as float32, which are
    // not Python floats.
    const bool real = !PyBool_Check(value.ptr()) &&
                      (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
                       py::isinstance(value, py::module_::import("numbers").attr("Real")));
    if (!real) type_error(std::string(name) + " must be a real number, not " + type_name(value));
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid value and the error mark of PyFloat_AsDouble, so only PyErr_Occurred
    // tells them apart. An int too large for a double ends here with Python's OverflowError.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Both bounds are inclusive. A float is refused even when it is whole, such as 50.0; NumPy
// integers pass through numbers.Integral.
long long whole(const py::handle& value, const char* name, long long lo, long long hi) {
    const bool integral = !PyBool_Check(value.ptr()) &&
                          (PyLong_Check(value.ptr()) ||
                           py::isinstance(value, py::module_::import("numbers").attr("Integral")));
    if (!integral) type_error(std::string(name) + " must be an int, not " + type_name(value));
    int overflow = 0;
    // py::int_ first makes a Python int of a NumPy integer. On overflow the call returns -1 and
    // reports it only through the flag, so a range that includes -1 would let a huge number pass
    // if the flag were not tested.
    const long long v = PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(value)).ptr(), &overflow);
    if (overflow != 0 || v < lo || v > hi) {
        value_error(std::string(name) + " must lie in " + std::to_string(lo) + " .. " + std::to_string(hi) +
                    ", not " + py::str(value).cast<std::string>());
    }
    return v;
}

int rate(const py::handle& value, const char* name) {
    const double r = number(value, name);
    // The check sees the double as given, before the cast to int could drop a fraction.
    require(limits::rate_problem(r), name, r);
    return static_cast<int>(r);
}

// The limit depends on the rate, so the rate must be converted and checked first; the same holds
// for baseline_cutoff() and fir_seconds().
double lowpass_cutoff(const py::handle& value, const char* name, int rate) {
    const double v = number(value, name);
    require(limits::lp_problem(v, rate), name, v);
    return v;
}

double baseline_cutoff(const py::handle& value, const char* name, int rate) {
    const double v = number(value, name);
    require(limits::hp_problem(v, rate), name, v);
    return v;
}

double fir_seconds(const py::handle& value, const char* name, int rate) {
    const double v = number(value, name);
    require(limits::fir_problem(v, rate), name, v);
    return v;
}

std::vector<double> zero_levels(const py::handle& value, const char* name, int channels) {
    std::vector<double> z;
    // A bool gets into this branch as an int and is then refused by number(). With 2 channels a
    // scalar 1024 becomes {1024, 1024}.
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
        py::isinstance(value, py::module_::import("numbers").attr("Real"))) {
        z.assign(static_cast<std::size_t>(channels), number(value, name));
    } else if (!py::isinstance<py::str>(value) &&
               (py::isinstance<py::sequence>(value) || py::isinstance<py::array>(value))) {
        // Listing the value gives lists, tuples and arrays one way to be counted and walked. The
        // rows of a two-dimensional array are arrays themselves, which number() refuses.
        const py::list seq(py::reinterpret_borrow<py::object>(value));
        if (static_cast<int>(seq.size()) != channels) {
            value_error(std::string(name) + " gives " + std::to_string(seq.size()) + " levels for " +
                        std::to_string(channels) + " channels");
        }
        for (const py::handle item : seq) z.push_back(number(item, name));
    } else {
        type_error(std::string(name) + " must be a number or one number per channel, not " + type_name(value));
    }
    for (double v : z) require(limits::zero_problem(v), name, v);
    return z;
}

// The tests build on each other: kind, mask, sample type, dimensions, channels, total count. The
// result refers to the caller's own array, so it keeps that array's strides and sees later changes
// to it.
py::array samples(const py::handle& value, const char* name) {
    if (!py::isinstance<py::array>(value)) {
        type_error(std::string(name) + " must be a NumPy array of int16 samples, not " + type_name(value));
    }
    // MaskedArray derives from ndarray and so passes the test above; it needs one of its own.
    const auto a = py::reinterpret_borrow<py::array>(value);
    // A mask would be dropped silently: the masked samples would be written.
    if (py::isinstance(value, py::module_::import("numpy.ma").attr("MaskedArray"))) {
        type_error(std::string(name) + " must not be a masked array (its mask cannot be kept): fill it first (filled())");
    }
    // check_ compares only the sample type here, not the memory layout, so transposed and sliced
    // views pass. Nothing is converted.
    if (!py::array_t<std::int16_t>::check_(a)) {
        type_error(std::string(name) + " must hold int16 samples (native byte order), not " +
                   py::str(a.dtype()).cast<std::string>());
    }
    // This must come before shape(1) is read, which a one-dimensional array does not have.
    if (a.ndim() != 2) {
        value_error(std::string(name) + " must have the shape (frames, channels), not " + shape_text(a));
    }
    if (a.shape(1) < 1) value_error(std::string(name) + " must have at least one channel");
    // A (12, 5000) array, channels first, reads as 5000 channels and is stopped here, with the
    // hint to transpose it.
    if (a.shape(1) > limits::kMaxChannels) {
        value_error(std::string(name) + " of shape " + shape_text(a) + " has " + std::to_string(a.shape(1)) +
                    " channels, more than " + std::to_string(limits::kMaxChannels) +
                    ": samples are laid out (frames, channels); pass x.T for a (channels, frames) array such as "
                    "MNE's");
    }
    // Multiplied as size_t, so the product is not cut to int before it is checked. With 64
    // channels, 33554431 frames still fit. Zero frames pass.
    const auto count = static_cast<std::size_t>(a.shape(0)) * static_cast<std::size_t>(a.shape(1));
    library_length(count, name);
    return a;
}

py::array samples(const py::handle& value, const char* name, int channels) {
    py::array a = samples(value, name);
    if (a.shape(1) != channels) {
        value_error(std::string(name) + " must have " + std::to_string(channels) + " channels, not " +
                    std::to_string(a.shape(1)));
    }
    return a;
}

// For an array from samples() the cast loses nothing: with at least one channel, the frames cannot
// exceed the checked total.
int frames_of(const py::array& a) { return static_cast<int>(a.shape(0)); }
int channels_of(const py::array& a) { return static_cast<int>(a.shape(1)); }

SampleArray contiguous_copy(const py::array& a) {
    SampleArray out({a.shape(0), a.shape(1)});
    // copyto follows the strides of a, so a view such as x.T or x[::2] arrives in plain row order.
    // a must have two dimensions.
    py::module_::import("numpy").attr("copyto")(out, a);
    return out;
}

SampleArray output_array(const py::handle& value, const char* name, const py::array& like) {
    // The array is refused rather than converted: a converted copy would receive the results in
    // place of the caller's array.
    if (!SampleArray::check_(value)) {
        type_error(std::string(name) + " must be a C-contiguous NumPy array of int16, not " +
                   (py::isinstance<py::array>(value)
                        ? py::str(py::reinterpret_borrow<py::array>(value).dtype()).cast<std::string>() + " " +
                              type_name(value)
                        : type_name(value)));
    }
    auto out = py::reinterpret_borrow<SampleArray>(value);
    // like must have two dimensions, as samples() ensures. Comparing ndim first keeps shape(1)
    // from being asked of a one-dimensional out.
    if (out.ndim() != like.ndim() || out.shape(0) != like.shape(0) || out.shape(1) != like.shape(1)) {
        value_error(std::string(name) + " must have the shape " + shape_text(like) + ", not " + shape_text(out));
    }
    if (!out.writeable()) value_error(std::string(name) + " must be writable");
    return out;
}

py::object callback(const py::handle& value, const char* name) {
    if (value.is_none()) return py::none();
    if (!PyCallable_Check(value.ptr())) type_error(std::string(name) + " must be callable or None, not " + type_name(value));
    return py::reinterpret_borrow<py::object>(value);
}

py::str text_of(const std::string& text) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (!s) throw py::error_already_set();
    // The decoder returns a new reference, so it is stolen; borrowing would leak it. With
    // surrogateescape a stray byte 0xFF becomes U+DCFF instead of an error.
    return py::reinterpret_steal<py::str>(s);
}

bool flag(const py::handle& value, const char* name) {
    // NumPy's bool does not derive from Python's and needs its own test. The ints 0 and 1 are
    // refused.
    if (!py::isinstance<py::bool_>(value) && !py::isinstance(value, py::module_::import("numpy").attr("bool_"))) {
        type_error(std::string(name) + " must be True or False, not " + type_name(value));
    }
    return py::bool_(py::reinterpret_borrow<py::object>(value)).cast<bool>();
}

std::string path_text(const py::object& path, const char* name) {
    const py::object p = py::module_::import("os").attr("fspath")(path);
    // fspath also lets bytes through, which are refused here.
    if (!py::isinstance<py::str>(p)) type_error(std::string(name) + " must be a str or os.PathLike of str, not " + type_name(p));
    // The file system's bytes: a name that is not UTF-8 comes back from
    // os.fsencode as it was listed (surrogate escapes undone).
    const std::string bytes = py::module_::import("os").attr("fsencode")(p).cast<std::string>();
    // C file functions stop at the first NUL, so a longer name would silently open a different,
    // shorter one.
    if (bytes.find('\0') != std::string::npos) value_error(std::string(name) + " holds a NUL character");
    return bytes;
}

int library_length(std::size_t count, const char* name) {
    // Compared as size_t before the cast; INT_MAX itself is still accepted.
    if (count > static_cast<std::size_t>(INT_MAX)) {
        value_error(std::string(name) + " holds " + std::to_string(count) + " samples; one call takes at most " +
                    std::to_string(INT_MAX));
    }
    return static_cast<int>(count);
}

} // namespace ecgdsp::python
