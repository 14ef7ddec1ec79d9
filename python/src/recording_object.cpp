/*
 * Builds recordings from Python arguments, reads them back as numpy arrays and lists, and
 * registers the class and the function that expose this. make_recording checks the arguments and
 * fills the metadata in turn, then attaches the samples; from_physical runs it on zeros and
 * afterwards writes the scaled values over them. The readers work on a flat row-major block of
 * frames by leads, and take either the 16-bit samples or the wide values together with the
 * channels that match them, so that gain and baseline fit the numbers. Time axes use the exact
 * rate where it is positive and the nominal rate otherwise.
 */
#include "recording_object.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "annotation_arrays.hpp"
#include "recording_state.hpp"
#include "records/base/limits.hpp"

namespace ecgdsp::python {

namespace {

using ecgtool::ChannelInfo;
namespace limits = ecgtool::limits;

// A property of every lead of a recording as a list (of the channels as
// read where the values are wider than 16 bits).
template <typename Value>
auto each_lead(Value value) {
    // The inner function holds its own copy of value, because the class binding keeps it long
    // after each_lead has returned.
    return [value](const Recording& r) {
        py::list out;
        for (const auto& c : r.shown_channels()) out.append(value(c));
        return out;
    };
}

// The samples users see: the int16 array, or the values wider than 16
// bits as a read-only int32 array over the recording's own (kept alive by
// the Recording).
py::array shown_samples(const py::object& self) {
    // self comes in as a Python object, not as a Recording, because the wide array below needs it
    // as its base.
    const auto& r = self.cast<const Recording&>();
    if (!r.wide()) return r.samples;
    // With a base given, pybind11 points the array at the vector's memory instead of copying it.
    // The shape comes from the 16-bit samples, so wide_samples must hold the same number of frames
    // and leads.
    py::array_t<std::int32_t> out({r.samples.shape(0), static_cast<py::ssize_t>(r.leads())}, r.meta.wide_samples.data(),
                                  self);
    // pybind11 leaves an array over a foreign base writeable. A write through it would change the
    // wide values and leave the 16-bit samples beside them as they were, so the flag is cleared
    // here.
    py::detail::array_proxy(out.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return std::move(out);
}

// Whether a sample is a gap: no value (a WFDB invalid sample, a null
// segment, a signal that a segment lacks), held as INT32_MIN among wide
// values and -32768 among 16-bit ones.
bool gap_at(const Recording& r, std::size_t i) {
    // i is the flat index frame * leads + lead: with 3 leads, lead 1 of frame 2 is value 7.
    return r.wide() ? r.meta.wide_samples[i] == INT32_MIN : r.samples.data()[i] == INT16_MIN;
}

// The mask has the shape of the samples, so one flat index serves both blocks, and gap_at picks
// the marker that goes with the kind of values held.
py::array_t<bool> gap_mask(const Recording& r) {
    py::array_t<bool> out({r.samples.shape(0), static_cast<py::ssize_t>(r.leads())});
    bool* g = out.mutable_data();
    const auto n = static_cast<std::size_t>(out.size());
    for (std::size_t i = 0; i < n; ++i) g[i] = gap_at(r, i);
    return out;
}

// The physical unit's gain per mV (0: not known or not a voltage).
double gain_per_mv(const ChannelInfo& c) { return c.calibrated() ? c.gain * 1000.0 / c.microvolts_per_unit() : 0.0; }

// "DD/MM/YYYY" and "HH:MM:SS[.fff]" of ecgtool's header as a datetime.
py::object start_of(const ecgtool::RecordingHeader& h) {
    int d = 0, mo = 0, y = 0, hh = 0, mm = 0;
    double ss = 0;
    // sscanf returns the number of fields it converted, so an empty or partial date gives
    // something other than 3 and the start counts as unknown.
    if (std::sscanf(h.base_date.c_str(), "%d/%d/%d", &d, &mo, &y) != 3) return py::none();
    // Seconds are read as a double so that the fraction may be missing: "12:30:05.250" gives 5.25,
    // split below into 5 s and 250000 microseconds.
    if (std::sscanf(h.base_time.c_str(), "%d:%d:%lf", &hh, &mm, &ss) != 3) return py::none();
    const int whole_s = static_cast<int>(ss);
    // The difference can fall just under the decimal value meant, so 0.5 is added before the cast
    // cuts off the rest.
    const int micro = static_cast<int>((ss - whole_s) * 1e6 + 0.5);
    try {
        // The header has the day first, datetime wants the year first. A fraction such as .9999996
        // rounds to 1000000 microseconds, which datetime refuses, hence the cap at 999999.
        return py::module_::import("datetime").attr("datetime")(y, mo, d, hh, mm, whole_s, std::min(micro, 999999));
    } catch (py::error_already_set&) {
        return py::none();  // a date the header gives but no calendar has
    }
}

// Writes the two header texts that start_of parses, so both must keep the same field order. The
// old texts are cleared first: None therefore leaves the start unknown.
void set_start(ecgtool::RecordingHeader& h, const py::object& start) {
    h.base_date.clear(), h.base_time.clear();
    if (start.is_none()) return;
    // A plain datetime.date is refused too, since datetime is a subclass of date and not the other
    // way round.
    if (!py::isinstance(start, py::module_::import("datetime").attr("datetime"))) {
        type_error("start must be a datetime.datetime or None, not " + type_name(start));
    }
    char date[32], time[40];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", start.attr("day").cast<int>(), start.attr("month").cast<int>(),
                  start.attr("year").cast<int>());
    const int micro = start.attr("microsecond").cast<int>();
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", start.attr("hour").cast<int>(), start.attr("minute").cast<int>(),
                  start.attr("second").cast<int>());
    h.base_date = date;
    h.base_time = time;
    // The fraction is cut, not rounded: 123999 microseconds give ".123". A whole second gets no
    // fraction at all.
    if (micro != 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%03d", micro / 1000);
        h.base_time += frac;
    }
    // A recording's start is local time to the millisecond, as EDF and WFDB
    // keep it: a time zone or finer digits are dropped with a warning.
    const bool zoned = !start.attr("utcoffset")().is_none();
    // Asking utcoffset() instead of tzinfo lets a datetime whose zone gives no offset pass as
    // local time. 250000 microseconds leave no remainder and pass silently, 250400 leave 400 and
    // warn.
    if (zoned || micro % 1000 != 0) {
        // Built for the warning's text alone, as the header is already set. The zone is dropped
        // without converting the clock: 12:00+02:00 stays 12:00.
        const py::object kept =
            start.attr("replace")(py::arg("tzinfo") = py::none(), py::arg("microsecond") = micro / 1000 * 1000);
        const std::string from = py::str(start.attr("isoformat")()), to = py::str(kept.attr("isoformat")(
                                                    py::arg("timespec") = micro >= 1000 ? "milliseconds" : "seconds"));
        // Under a filter that turns warnings into errors this call throws, and make_recording then
        // yields no recording.
        py::module_::import("warnings")
            .attr("warn")("start '" + from + "' kept as '" + to +
                              "': a recording's start is local time to the millisecond, without a time zone (EDF "
                              "and WFDB hold none)",
                          py::module_::import("ecgdsp._ecgdsp").attr("EcgdspWarning"), 1);
    }
}

// One value per lead from a scalar or a sequence.
std::vector<double> per_lead(const py::object& value, const char* name, int leads) {
    // A str is itself a Python sequence, so it must be refused before the next test; "200" would
    // otherwise be taken as three values, one per character.
    if (py::isinstance<py::str>(value)) type_error(std::string(name) + " must be a number or one number per lead");
    // A single number is repeated for the leads: 200 with 3 leads gives 200, 200, 200.
    if (!py::isinstance<py::sequence>(value) && !py::isinstance<py::array>(value))
        return std::vector<double>(static_cast<std::size_t>(leads), number(value, name));
    const py::list seq(value);
    // A list is not stretched: one value in a list fits a recording of one lead only.
    if (static_cast<int>(seq.size()) != leads) {
        value_error(std::string(name) + " gives " + std::to_string(seq.size()) + " values for " +
                    std::to_string(leads) + " leads");
    }
    std::vector<double> out;
    for (const py::handle v : seq) out.push_back(number(v, name));
    return out;
}

// Gives one text per lead from None, one str or a sequence. None takes the fill, with numbered
// adding the lead's number counted from 1: "lead 1", "lead 2".
std::vector<std::string> texts_per_lead(const py::object& value, const char* name, int leads, const std::string& fill,
                                        bool numbered) {
    std::vector<std::string> out;
    if (value.is_none()) {
        for (int c = 0; c < leads; ++c) out.push_back(numbered ? fill + std::to_string(c + 1) : fill);
        return out;
    }
    // This test must come before the conversion to a list, which would split "mV" into "m" and "V"
    // and so pass the count check of a two-lead recording.
    if (py::isinstance<py::str>(value)) {
        out.assign(static_cast<std::size_t>(leads), value.cast<std::string>());
        return out;
    }
    const py::list seq(value);
    if (static_cast<int>(seq.size()) != leads) {
        value_error(std::string(name) + " gives " + std::to_string(seq.size()) + " names for " + std::to_string(leads) +
                    " leads");
    }
    for (const py::handle v : seq) {
        // Items are not converted, so a number among the names is an error and not turned into
        // text.
        if (!py::isinstance<py::str>(v)) type_error(std::string(name) + " must be str, not " + type_name(v));
        out.push_back(v.cast<std::string>());
    }
    return out;
}

// Works on a local Recording and throws at the first argument that fails, so a caller gets a
// complete recording or none.
Recording make_recording(const py::object& samples, const py::object& fs, const py::object& leads,
                         const py::object& gain, const py::object& adc_zero, const py::object& units,
                         const py::object& start, const py::object& annotations, const py::object& name,
                         const py::object& old_zero) {
    Recording r;
    py::object zero = adc_zero;
    // None stands for "not given" in both arguments, which is what lets a use of both names be
    // told apart from a use of one.
    if (!old_zero.is_none()) {
        deprecated("Recording(zero=...) is deprecated; use adc_zero=");
        if (!adc_zero.is_none()) type_error("Recording() takes adc_zero or zero (deprecated), not both");
        zero = old_zero;
    }
    // The default of 0 is filled in only here, after the check above, which needs to see whether
    // adc_zero was given.
    if (zero.is_none()) zero = py::int_(0);
    // The namespace is spelled out because the parameter named samples hides the function of that
    // name.
    const py::array a = python::samples(samples, "samples");
    const int ch = channels_of(a);
    // The lead count is checked before the per-lead lists below are built from it.
    if (ch > limits::kMaxChannels) value_error("samples must have at most " + std::to_string(limits::kMaxChannels) + " leads");
    r.meta.rate = rate(fs, "fs");
    if (!py::isinstance<py::str>(name)) type_error("name must be a str, not " + type_name(name));
    r.meta.name = name.cast<std::string>();
    const auto names = texts_per_lead(leads, "leads", ch, "lead ", true);
    const auto unit = texts_per_lead(units, "units", ch, "mV", false);
    const auto gains = per_lead(gain, "gain", ch);
    const auto zeros = per_lead(zero, "adc_zero", ch);
    for (int c = 0; c < ch; ++c) {
        const auto i = static_cast<std::size_t>(c);
        ChannelInfo info;
        info.name = names[i];
        // The units must be set before microvolts_per_unit() is asked below.
        info.units = unit[i];
        // The caller's gain is per mV while the channel's is per its own unit: 200 per mV becomes
        // 0.2 for a unit of 1 microvolt and stays 200 for one of 1000. Where the unit has no size
        // in microvolts, the number is taken as ADC units per that unit.
        const double per_unit = info.microvolts_per_unit() > 0 ? gains[i] * info.microvolts_per_unit() / 1000.0 : gains[i];
        // The converted gain is what must pass the limits, but the message shows the number the
        // caller gave.
        if (!limits::gain_problem(per_unit).empty()) value_error("gain " + limits::shown(gains[i]) + " " + limits::gain_problem(per_unit));
        info.gain = per_unit;
        // The limit test stands first so that the cast to int is made only for a value it has
        // accepted. 12.5 casts to 12, differs from itself and is refused.
        if (!limits::zero_problem(zeros[i]).empty() || zeros[i] != static_cast<int>(zeros[i]))
            value_error("adc_zero " + limits::shown(zeros[i]) + " must be a whole 16-bit ADC value");
        // With both set alike, a sample equal to adc_zero reads as 0 physical units, since
        // physical_values subtracts the baseline.
        info.adc_zero = info.baseline = static_cast<int>(zeros[i]);
        r.meta.channels.push_back(info);
    }
    set_start(r.meta, start);
    // The rate is passed along here, so meta.rate must be set before this call.
    set_annotation_arrays(r.meta, annotations, r.meta.rate);
    // The readers walk r.samples through data() with a flat index, which holds only for a
    // contiguous row-major array.
    r.samples = contiguous_copy(a);
    return r;
}

// Each lead's samples in its units, (sample - baseline) / gain, as
// wfdb-python's p_signal; NaN for a lead whose gain is not known.
py::array physical_values(const Recording& r, const py::object& dtype) {
    const py::object numpy = py::module_::import("numpy");
    // numpy turns the argument into a dtype first, so "f4" and numpy.float32 match as well as
    // "float32".
    const py::object type = numpy.attr("dtype")(dtype);
    if (!type.equal(numpy.attr("dtype")("float64")) && !type.equal(numpy.attr("dtype")("float32"))) {
        value_error("dtype must be float64 or float32, not " + py::str(type).cast<std::string>());
    }
    const auto frames = r.samples.shape(0);
    const int ch = r.leads();
    py::array_t<double> out({frames, static_cast<py::ssize_t>(ch)});
    // The pointers are fetched while the GIL is still held; the loop below then works on plain
    // memory.
    const std::int16_t* in = r.samples.data();
    const std::int32_t* wide = r.meta.wide_samples.data();
    const auto& channels = r.shown_channels();
    double* v = out.mutable_data();
    {
        // Nothing in this block may create, copy or release a Python object, as other Python
        // threads can run meanwhile.
        py::gil_scoped_release released;
        for (py::ssize_t f = 0; f < frames; ++f) {
            for (int c = 0; c < ch; ++c) {
                const auto& info = channels[static_cast<std::size_t>(c)];
                const std::size_t i = static_cast<std::size_t>(f) * static_cast<std::size_t>(ch) + static_cast<std::size_t>(c);
                const double x = r.wide() ? static_cast<double>(wide[i]) : static_cast<double>(in[i]);
                // A sample of 1100 with baseline 100 and gain 200 gives 5.0. The gain test also
                // keeps a gain of 0 from becoming a division by zero.
                v[i] = info.gain > 0 && !gap_at(r, i) ? (x - info.baseline) / info.gain
                                                      : std::numeric_limits<double>::quiet_NaN();
            }
        }
    }
    // The arithmetic is done in double in both cases; float32 is rounded from the finished result.
    if (type.equal(numpy.attr("dtype")("float64"))) return std::move(out);
    return out.attr("astype")(type);
}

// Each time is the frame number over the rate, not a running sum, so rounding errors do not build
// up: frame 500 at 250 Hz is 2.0 s.
py::array_t<double> times(const Recording& r) {
    const double rate = r.meta.exact_rate > 0 ? r.meta.exact_rate : static_cast<double>(r.meta.rate);
    py::array_t<double> out(r.samples.shape(0));
    double* t = out.mutable_data();
    for (py::ssize_t f = 0; f < r.samples.shape(0); ++f) t[f] = static_cast<double>(f) / rate;
    return out;
}

// The time of each frame as numpy datetime64[us]: the start plus the
// frame's time rounded to the microsecond. ValueError where the start is
// not known.
py::array datetimes(const Recording& r) {
    const py::object start = start_of(r.meta);
    if (start.is_none()) {
        // The second message is for a header with a time but no date. The other cases, a date that
        // cannot be read among them, get the first.
        value_error(r.meta.base_time.empty() || !r.meta.base_date.empty()
                        ? "the recording's start is not known (its file gives no date and time): time gives "
                          "seconds from the start"
                        : "the recording's start date is not known (its file gives the time " + r.meta.base_time +
                              " alone): time gives seconds from the start");
    }
    const py::object datetime = py::module_::import("datetime");
    // The epoch has no time zone, like the result of start_of; Python refuses to subtract a
    // datetime with a zone from one without.
    const py::object epoch = datetime.attr("datetime")(1970, 1, 1);
    // Floor division by a timedelta of one microsecond stays in Python integers and is exact. 2
    // January 1970, 00:00, gives 86400000000, and a start before 1970 a negative count.
    const auto base = py::int_(start.attr("__sub__")(epoch).attr("__floordiv__")(
                                   datetime.attr("timedelta")(py::arg("microseconds") = 1)))
                          .cast<long long>();
    // The same choice of rate as in times(), so that both axes agree.
    const double rate = r.meta.exact_rate > 0 ? r.meta.exact_rate : static_cast<double>(r.meta.rate);
    py::array_t<std::int64_t> out(r.samples.shape(0));
    std::int64_t* t = out.mutable_data();
    for (py::ssize_t f = 0; f < r.samples.shape(0); ++f)
        t[f] = base + std::llround(static_cast<double>(f) * 1e6 / rate);
    // The view reads the same 64-bit integers as datetime64[us], which also counts microseconds
    // from 1970; no value is converted.
    return out.attr("view")("datetime64[us]");
}

// A Recording of physical values: each rounded to the nearest ADC value,
// value * gain + adc_zero (halves away from zero); NaN is a gap. A value
// whose ADC value lies outside -32767 .. 32767 is refused.
Recording from_physical(const py::object& values, const py::object& fs, const py::object& gain,
                        const py::object& adc_zero, const py::object& leads, const py::object& units,
                        const py::object& start, const py::object& annotations, const py::object& name) {
    const py::object numpy = py::module_::import("numpy");
    // The cast to double below is a forced one, so arrays of other kinds, such as bool or complex,
    // are turned away here first. Input that is not an array skips this test and is left to the
    // conversion.
    if (py::isinstance<py::array>(values) && py::array(values).dtype().kind() != 'f' &&
        py::array(values).dtype().kind() != 'i' && py::array(values).dtype().kind() != 'u') {
        type_error("values must be an array of numbers, not of " +
                   py::str(py::array(values).dtype()).cast<std::string>());
    }
    // ensure gives an empty handle instead of throwing when the conversion fails, so !v must be
    // tested before ndim().
    const auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
    if (!v || v.ndim() != 2) value_error("values must be a 2-D array of shape (frames, leads)");
    // Zeros of the same shape let make_recording do its checks and set up the channels; errors in
    // those arguments are thus reported before errors in the values.
    const py::object zeros = numpy.attr("zeros")(py::make_tuple(v.shape(0), v.shape(1)), "int16");
    Recording r = make_recording(zeros, fs, leads, gain, adc_zero, units, start, annotations, name, py::none());
    const double* in = v.data();
    std::int16_t* out = r.samples.mutable_data();
    const auto ch = static_cast<std::size_t>(r.leads());
    for (std::size_t i = 0; i < static_cast<std::size_t>(v.size()); ++i) {
        // Values lie frame by frame, so i % ch is the lead and i / ch the frame: with 3 leads,
        // value 7 is lead 1 of frame 2.
        const auto& c = r.meta.channels[i % ch];
        // NaN is handled before the range test, which it would fail, and becomes the marker that
        // gap_at looks for.
        if (std::isnan(in[i])) {
            out[i] = INT16_MIN;
            continue;
        }
        // The channel's gain is already per its own unit, so the value needs no conversion: 1.5 mV
        // at 200 per mV and baseline 0 is 300.
        const double adc = in[i] * c.gain + c.baseline;
        // Halves round away from zero, so 32767.5 would become 32768, too large for 16 bits, and
        // -32767.5 would become -32768, the gap marker. Both limits are therefore excluded, while
        // 32767.4 still passes as 32767. Infinite values fail the test too.
        if (!(adc > -32767.5 && adc < 32767.5)) {
            value_error("values: " + limits::shown(in[i]) + " " + c.units + " of lead '" + c.name + "' at frame " +
                        std::to_string(i / ch) + " is ADC value " + limits::shown(std::round(adc)) +
                        ", outside -32767 .. 32767 (choose a smaller gain)");
        }
        out[i] = static_cast<std::int16_t>(std::llround(adc));
    }
    return r;
}

std::string repr_of(const Recording& r) {
    std::string leads;
    // The separator is left out while the text is still empty, which gives "I, II" without a
    // leading comma.
    for (const auto& c : r.meta.channels) leads += (leads.empty() ? "" : ", ") + c.name;
    return "<ecgdsp.Recording '" + r.meta.name + "': " + std::to_string(r.samples.shape(0)) + " frames at " +
           limits::shown(r.meta.exact_rate > 0 ? r.meta.exact_rate : r.meta.rate) + " Hz, " +
           std::to_string(r.leads()) + " leads (" + leads + ")>";
}

} // namespace

// The py::arg names are the Python keywords and bind by position, so their order must follow the
// parameters of make_recording and from_physical; a change in one place needs the same in the
// other.
void register_recording_class(py::module_& m) {
    py::class_<Recording>(m, "Recording", R"(A recording: samples and what the file says of them.

Made by ``read`` or ``unpack_recording``, or from samples:
``Recording(samples, fs, leads=None, gain=200.0, adc_zero=0, units="mV",
start=None, annotations=None, name="recording")`` (``gain`` in ADC units
per mV, ``adc_zero`` the ADC zero, as wfdb-python names them; a value or
one per lead). ``zero`` is the deprecated name of ``adc_zero``. ``start``
is local time to the millisecond: a time zone or finer digits are dropped
with an ``EcgdspWarning``.
)")
        .def(py::init(&make_recording), py::arg("samples"), py::arg("fs"), py::arg("leads") = py::none(),
             py::arg("gain") = 200.0, py::arg("adc_zero") = py::none(), py::arg("units") = py::none(),
             py::arg("start") = py::none(), py::arg("annotations") = py::none(), py::arg("name") = "recording",
             py::kw_only(), py::arg("zero") = py::none(),
             "__init__(samples, fs, leads=None, gain=200.0, adc_zero=None, units=None, start=None, "
             "annotations=None, name='recording', *, zero=None)")
        .def_property("samples", &shown_samples, &Recording::set_samples,
                      "Samples of shape ``(frames, leads)``: ``int16``, or ``int32`` (read-only) where the file "
                      "holds values wider than 16 bits (WFDB formats 24, 32, FLAC 524; ``gain``, ``adc_zero`` and "
                      "``baseline`` are then those of these values). A new ``int16`` array must keep the leads "
                      "(wide values are then dropped: the 16-bit samples the library's functions take, at their "
                      "shifted gain).")
        .def_property_readonly("gaps", &gap_mask,
                               "``bool`` array of shape ``(frames, leads)``: True where a sample is a gap (no "
                               "value: a WFDB invalid sample, a null segment, a signal a segment lacks), held as "
                               "-32768 in ``int16`` samples and -2147483648 in ``int32`` ones.")
        .def_property(
            "name", [](const Recording& r) { return text_of(r.meta.name); },
            [](Recording& r, const std::string& n) { r.meta.name = n; }, "Record name (the container keeps it).")
        .def_property_readonly(
            "fs", [](const Recording& r) { return r.meta.rate; }, "Frames per second.")
        .def_property_readonly(
            "frames", [](const Recording& r) { return r.samples.shape(0); }, "Number of frames.")
        .def_property_readonly("leads", each_lead([](const ChannelInfo& c) { return text_of(c.name); }), "Lead names.")
        .def_property_readonly("gain", each_lead([](const ChannelInfo& c) { return gain_per_mv(c); }),
                               "ADC units per mV of each lead (0.0: not known or not a voltage).")
        .def_property_readonly("adc_zero", each_lead([](const ChannelInfo& c) { return c.adc_zero; }),
                               "ADC zero of each lead.")
        .def_property_readonly(
            "zero",
            [](const Recording& r) {
                // The warning is given on each read, then the same list as adc_zero's is built by
                // calling each_lead's function at once.
                deprecated("Recording.zero is deprecated; use Recording.adc_zero");
                return each_lead([](const ChannelInfo& c) { return c.adc_zero; })(r);
            },
            "Deprecated name of ``adc_zero``.")
        .def_property_readonly("baseline", each_lead([](const ChannelInfo& c) { return c.baseline; }),
                               "ADC value of 0 physical units of each lead.")
        .def_property_readonly("units", each_lead([](const ChannelInfo& c) { return text_of(c.units); }),
                               "Physical unit of each lead.")
        .def_property_readonly(
            "start", [](const Recording& r) { return start_of(r.meta); },
            "Start as a datetime, or None when the file gives no date and time.")
        .def_property(
            "annotations",
            [](const Recording& r) { return annotation_arrays(r.meta, ecgtool::frames_per_second(r.meta)); },
            [](Recording& r, const py::object& v) {
                // The getter uses this same rate, so times set here are read back on the same
                // scale.
                set_annotation_arrays(r.meta, v, ecgtool::frames_per_second(r.meta));
            },
            "Annotations by annotator (\"atr\", \"qrs\"; \"\" for EDF+'s, which name none): structured arrays "
            "of sample, time (s), symbol, subtype, chan, num, aux and duration (s, NaN: none). Set from such a "
            "dict, or from (onset, duration, text) tuples.")
        .def("physical", &physical_values, py::arg("dtype") = "float64",
             R"(physical(dtype='float64') -> numpy.ndarray

Samples in each lead's units (``units``), as wfdb-python's ``p_signal``:
``(samples - baseline) / gain`` of shape ``(frames, leads)``, float64 or
float32; NaN in gaps (``gaps``) and for a lead whose gain is not known.
)")
        .def("datetimes", &datetimes,
             R"(datetimes() -> numpy.ndarray

The time of each frame as ``numpy.datetime64[us]``: ``start`` plus the
frame's time from the start, rounded to the microsecond. ValueError when
the file gives no start date and time (``time`` gives seconds).
)")
        .def_property_readonly("time", &times,
                               "Time of each frame in seconds from the start (``float64``, ``frames`` long).")
        .def_property_readonly(
            "comments",
            [](const Recording& r) {
                py::list out;
                // For a line of blanks alone find_first_not_of gives npos, at which substr would
                // throw; the min turns it into the line's length and the result is "". "  Age: 60"
                // becomes "Age: 60".
                auto add = [&out](const std::string& c) { out.append(text_of(c.substr(std::min(c.find_first_not_of(" \t"), c.size())))); };
                for (const auto& c : r.meta.leading_comments) add(c);
                for (const auto& c : r.meta.comments) add(c);
                return out;
            },
            "The header's comment lines (a WFDB header's, without '#' and the blanks after it), as wfdb-python's "
            "``comments``.")
        .def("__repr__", &repr_of)
        .def(py::pickle(&recording_state, &recording_of_state));
    // adc_zero defaults to 0 here and not to None, as there is no second name to tell apart; None
    // is accepted as well and make_recording reads it as 0.
    m.def(
        "from_physical", &from_physical, py::arg("values"), py::arg("fs"), py::arg("gain") = 200.0,
        py::arg("adc_zero") = 0, py::arg("leads") = py::none(), py::arg("units") = py::none(),
        py::arg("start") = py::none(), py::arg("annotations") = py::none(), py::arg("name") = "recording",
        R"(from_physical(values, fs, gain=200.0, adc_zero=0, leads=None, units=None, start=None, annotations=None, name='recording')
--

A Recording of physical values (float, shape ``(frames, leads)``, in each
lead's ``units``, mV by default), as ``Recording`` makes one of samples.

Each value becomes the nearest ADC value, ``value * gain + adc_zero``
rounded half away from zero (``gain`` in ADC units per mV, a value or one
per lead, as ``Recording`` takes it); NaN becomes a gap (``gaps``).
A value whose ADC value lies outside -32767 .. 32767 is a ValueError naming
it, its lead and frame: choose a smaller gain. ``physical()`` gives the
values back within half an ADC unit (``0.5 / gain``).
)");
}

} // namespace ecgdsp::python
