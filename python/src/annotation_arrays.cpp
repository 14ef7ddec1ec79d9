/*
 * Converts a recording header's annotations to and from Python values. Going out, they are grouped
 * by annotator into a dict of numpy structured arrays; coming in, either such a dict or an
 * iterable of (onset, duration, text) tuples replaces what the header holds. Both directions rest
 * on the same link: an annotation stores an index into the header's annotator list, and the dict
 * keys are the names at those indexes. Onsets are kept in seconds, so the rate matters only where
 * sample numbers are produced or read.
 */
#include "annotation_arrays.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arguments.hpp"

namespace ecgdsp::python {

namespace {

using ecgtool::Annotation;

py::object numpy() { return py::module_::import("numpy"); }

// These field names are the ones add_array looks up, so an array handed out can be passed back in.
// The object type of aux lets str and bytes of any length share one column, while symbol holds at
// most four characters.
py::object annotation_dtype() {
    py::list fields;
    const char* const names[][2] = {{"sample", "<i8"}, {"time", "<f8"}, {"symbol", "<U4"}, {"subtype", "i1"},
                                    {"chan", "u1"},    {"num", "i1"},   {"aux", "O"},      {"duration", "<f8"}};
    for (const auto& f : names) fields.append(py::make_tuple(f[0], f[1]));
    return numpy().attr("dtype")(fields);
}

// Fills one plain column per field and then assigns the columns by name into the zeroed structured
// array. The pointers refer into the header's own annotation vector, which must not change during
// the call.
py::object array_of(const std::vector<const Annotation*>& list, double rate) {
    py::object out = numpy().attr("zeros")(list.size(), annotation_dtype());
    py::array_t<long long> sample(static_cast<py::ssize_t>(list.size()));
    py::array_t<double> time(static_cast<py::ssize_t>(list.size())), duration(static_cast<py::ssize_t>(list.size()));
    py::array_t<std::int8_t> subtype(static_cast<py::ssize_t>(list.size())), num(static_cast<py::ssize_t>(list.size()));
    py::array_t<std::uint8_t> chan(static_cast<py::ssize_t>(list.size()));
    py::list symbol, aux;
    auto s = sample.mutable_unchecked<1>();
    auto t = time.mutable_unchecked<1>();
    auto d = duration.mutable_unchecked<1>();
    auto st = subtype.mutable_unchecked<1>();
    auto n = num.mutable_unchecked<1>();
    auto c = chan.mutable_unchecked<1>();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Annotation& a = *list[i];
        const auto k = static_cast<py::ssize_t>(i);
        s(k) = ecgtool::annotation_sample(a, rate);
        t(k) = a.onset;
        // A negative duration means none and is shown as NaN; add_array takes NaN back as none.
        d(k) = a.duration >= 0 ? a.duration : std::numeric_limits<double>::quiet_NaN();
        st(k) = a.subtype, n(k) = a.num, c(k) = a.chan;
        symbol.append(ecgtool::annotation_mnemonic(a.code));
        // Texts that are not UTF-8 (WFDB's are bytes) as bytes.
        PyObject* text = PyUnicode_DecodeUTF8(a.text.data(), static_cast<py::ssize_t>(a.text.size()), nullptr);
        if (text) {
            // The decoder returns a new reference, so it is taken over without another increment.
            aux.append(py::reinterpret_steal<py::object>(text));
        } else {
            // The failed decode leaves a Python exception pending, which must be cleared before
            // further Python calls.
            PyErr_Clear();
            aux.append(py::bytes(a.text));
        }
    }
    out[py::str("sample")] = sample;
    out[py::str("time")] = time;
    out[py::str("symbol")] = symbol;
    out[py::str("subtype")] = subtype;
    out[py::str("chan")] = chan;
    out[py::str("num")] = num;
    out[py::str("aux")] = aux;
    out[py::str("duration")] = duration;
    return out;
}

// The dtype of an unstructured array has None as its names, which counts as having no fields.
bool has_field(const py::object& a, const char* name) {
    const py::object dtype = py::getattr(a, "dtype", py::none());
    if (dtype.is_none()) return false;
    const py::object names = dtype.attr("names");
    if (names.is_none()) return false;
    for (const py::handle n : names) {
        if (n.cast<std::string>() == name) return true;
    }
    return false;
}

// Reads a whole number within lo .. hi. For -128 .. 127, 128 fails the range test and 12.5 the
// floor test; NaN fails because the range test is written negated. The cast relies on value_error
// not returning.
long long whole_field(const py::handle& v, const char* name, long long lo, long long hi) {
    const double x = number(v, name);
    if (!(x >= static_cast<double>(lo) && x <= static_cast<double>(hi)) || x != std::floor(x)) {
        value_error(std::string("annotation ") + name + " must be a whole number in " + std::to_string(lo) + " .. " +
                    std::to_string(hi));
    }
    return static_cast<long long>(x);
}

void add_array(ecgtool::RecordingHeader& h, const std::string& name, const py::object& value, double rate) {
    const py::object a = numpy().attr("asarray")(value);
    if (!has_field(a, "time") && !has_field(a, "sample")) {
        type_error("annotations['" + name + "'] must be a structured array with a time or sample field");
    }
    if (a.attr("ndim").cast<int>() != 1) value_error("annotations['" + name + "'] must be one-dimensional");
    const std::uint16_t index = ecgtool::annotator_index(h.annotators, name);
    const auto count = a.attr("shape").cast<py::tuple>()[0].cast<std::size_t>();
    // An absent field becomes an empty list, which the loop tests before indexing. tolist gives
    // ordinary Python objects instead of numpy scalars.
    const auto field = [&](const char* f) {
        return has_field(a, f) ? py::list(a[py::str(f)].attr("tolist")()) : py::list();
    };
    const py::list time = field("time"), sample = field("sample"), symbol = field("symbol"), subtype = field("subtype"),
                   chan = field("chan"), num = field("num"), aux = field("aux"), duration = field("duration");
    for (std::size_t i = 0; i < count; ++i) {
        Annotation an;
        an.annotator = index;
        // The check at the top ensures that sample exists when time does not. With both present
        // time wins and sample is ignored, so changing sample alone moves nothing.
        an.onset = time.empty() ? ecgtool::sample_onset(whole_field(sample[i], "sample", 0, 1LL << 40), rate)
                                : number(time[i], "annotation time");
        // Written negated so that NaN is refused too.
        if (!(an.onset >= 0)) value_error("annotation times must be 0 s or more");
        if (!duration.empty() && !std::isnan(number(duration[i], "annotation duration"))) {
            an.duration = number(duration[i], "annotation duration");
            if (!(an.duration >= 0)) value_error("annotation durations must be 0 s or more (NaN: none)");
        }
        if (!symbol.empty()) {
            const std::string m = py::str(symbol[i]);
            const int code = ecgtool::annotation_code_of(m);
            if (code < 0) value_error("'" + m + "' is not an annotation mnemonic");
            an.code = static_cast<std::uint8_t>(code);
        }
        if (!subtype.empty()) an.subtype = static_cast<std::int8_t>(whole_field(subtype[i], "subtype", -128, 127));
        if (!chan.empty()) an.chan = static_cast<std::uint8_t>(whole_field(chan[i], "chan", 0, 255));
        if (!num.empty()) an.num = static_cast<std::int8_t>(whole_field(num[i], "num", -128, 127));
        if (!aux.empty() && !aux[i].is_none()) {
            if (py::isinstance<py::bytes>(aux[i])) {
                // Bytes are taken unchanged, so text that array_of could not decode survives a
                // round trip.
                an.text = aux[i].cast<std::string>();
            } else if (py::isinstance<py::str>(aux[i])) {
                an.text = aux[i].cast<std::string>();
            } else {
                type_error("annotation aux must be str or bytes, not " + type_name(aux[i]));
            }
        }
        h.annotations.push_back(std::move(an));
    }
}

} // namespace

py::dict annotation_arrays(const ecgtool::RecordingHeader& h, double rate) {
    // Annotations without any listed annotator still need one group: with an empty name list and
    // three annotations of index 0, groups is 1. A listed annotator without annotations gets an
    // empty array.
    const std::size_t groups = std::max<std::size_t>(h.annotators.size(), h.annotations.empty() ? 0 : 1);
    std::vector<std::vector<const Annotation*>> by(groups);
    for (const Annotation& a : h.annotations) {
        // An annotation whose index lies beyond the groups is left out of the result.
        if (a.annotator < by.size()) by[a.annotator].push_back(&a);
    }
    py::dict out;
    for (std::size_t i = 0; i < groups; ++i) {
        out[py::str(ecgtool::annotator_name(h.annotators, i))] = array_of(by[i], rate);
    }
    return out;
}

// The old lists are emptied first, so None simply removes all annotations.
void set_annotation_arrays(ecgtool::RecordingHeader& h, const py::object& value, double rate) {
    h.annotations.clear(), h.annotators.clear();
    if (value.is_none()) return;
    if (py::isinstance<py::dict>(value)) {
        for (const auto& [key, arrays] : py::reinterpret_borrow<py::dict>(value)) {
            if (!py::isinstance<py::str>(key)) type_error("annotator names must be str, not " + type_name(key));
            add_array(h, key.cast<std::string>(), py::reinterpret_borrow<py::object>(arrays), rate);
        }
        // A single unnamed annotator is stored as an empty name list; its annotations keep index
        // 0, which annotation_arrays still gives a group.
        if (h.annotators.size() == 1 && h.annotators[0].empty()) h.annotators.clear();
        return;
    }
    for (const py::handle item : py::iter(value)) {
        // Checked by type because a three-character str would also pass as a sequence of length 3.
        if (!py::isinstance<py::tuple>(item) && !py::isinstance<py::list>(item)) {
            type_error("annotations must be a dict of arrays by annotator or (onset, duration, text) tuples, not " +
                       type_name(item));
        }
        const py::sequence t = py::reinterpret_borrow<py::sequence>(item);
        if (t.size() != 3) value_error("annotations must be (onset, duration, text) tuples");
        Annotation a;
        a.onset = number(t[0], "annotation onset");
        a.duration = t[1].is_none() ? -1.0 : number(t[1], "annotation duration");
        // Only None may give the negative duration that means none; an explicit -1 is refused, and
        // so is NaN, unlike in the array form.
        if (!(a.onset >= 0) || !(a.duration >= 0 || t[1].is_none())) {
            value_error("annotation onsets and durations must be 0 s or more");
        }
        if (!py::isinstance<py::str>(t[2])) type_error("annotation text must be a str, not " + type_name(t[2]));
        a.text = t[2].cast<std::string>();
        h.annotations.push_back(a);
    }
}

} // namespace ecgdsp::python
