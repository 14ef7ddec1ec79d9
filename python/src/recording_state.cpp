/*
 * Packs a Recording into a tuple of plain Python objects and rebuilds it from one, as pickling
 * needs. recording_state writes ten fields in a fixed order, and recording_of_state reads them
 * back by index, so the two must change together. Small paired helpers do the same for channels
 * and lists of text. Text travels as bytes in both directions, so it comes back byte for byte
 * whatever its encoding.
 */
#include "recording_state.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ecgdsp::python {

namespace {

using ecgtool::Annotation;
using ecgtool::ChannelInfo;

// The first field of the tuple. Raise it when a field changes its place, type or meaning: the size
// test in recording_of_state cannot notice two fields that swapped places.
constexpr int kStateVersion = 1;

// Bytes rather than str, because making a str decodes UTF-8 and throws on text in another
// encoding.
py::list texts_state(const std::vector<std::string>& texts) {
    py::list out;
    for (const auto& s : texts) out.append(py::bytes(s));
    return out;
}

py::tuple channel_state(const ChannelInfo& c) {
    return py::make_tuple(py::bytes(c.name), c.gain, c.baseline, c.adc_zero, c.adc_resolution, py::bytes(c.units),
                          c.block_size, py::bytes(c.transducer), py::bytes(c.prefilter), texts_state(c.comments_before));
}

// Reads by position what channel_state wrote; a field added there needs its index here.
ChannelInfo channel_of(const py::handle& h) {
    const auto t = h.cast<py::tuple>();
    ChannelInfo c;
    c.name = t[0].cast<std::string>();
    c.gain = t[1].cast<double>();
    c.baseline = t[2].cast<int>();
    c.adc_zero = t[3].cast<int>();
    c.adc_resolution = t[4].cast<int>();
    c.units = t[5].cast<std::string>();
    c.block_size = t[6].cast<int>();
    c.transducer = t[7].cast<std::string>();
    c.prefilter = t[8].cast<std::string>();
    for (const py::handle s : t[9].cast<py::list>()) c.comments_before.push_back(s.cast<std::string>());
    return c;
}

std::vector<std::string> texts_of(const py::handle& h) {
    std::vector<std::string> out;
    for (const py::handle s : h.cast<py::list>()) out.push_back(s.cast<std::string>());
    return out;
}

py::list channels_state(const std::vector<ChannelInfo>& channels) {
    py::list out;
    for (const auto& c : channels) out.append(channel_state(c));
    return out;
}

std::vector<ChannelInfo> channel_list_of(const py::handle& h) {
    std::vector<ChannelInfo> out;
    for (const py::handle c : h.cast<py::list>()) out.push_back(channel_of(c));
    return out;
}

} // namespace

py::tuple recording_state(const Recording& r) {
    const auto& m = r.meta;
    py::list annotations;
    for (const Annotation& a : m.annotations) {
        annotations.append(py::make_tuple(a.onset, a.duration, py::bytes(a.text), a.code, a.subtype, a.chan, a.num,
                                          a.annotator));
    }
    // The wide samples go out as one block of raw 32-bit memory in the host's byte order; three
    // samples make 12 bytes.
    const auto* wide = reinterpret_cast<const char*>(m.wide_samples.data());
    return py::make_tuple(
        kStateVersion, r.samples, py::bytes(m.name), m.rate, channels_state(m.channels),
        py::make_tuple(texts_state(m.leading_comments), texts_state(m.comments), py::bytes(m.base_time),
                       py::bytes(m.base_date), m.exact_rate, m.counter_frequency, m.base_counter,
                       m.base_counter_given),
        annotations, texts_state(m.annotators),
        py::bytes(wide, m.wide_samples.size() * sizeof(std::int32_t)), channels_state(m.wide_channels));
}

Recording recording_of_state(const py::tuple& state) {
    // The size is tested first, so an empty tuple is refused before state[0] is looked up.
    if (state.size() != 10 || state[0].cast<int>() != kStateVersion) {
        throw py::value_error("not a pickled Recording of this version of ecgdsp");
    }
    Recording r;
    auto& m = r.meta;
    m.name = state[2].cast<std::string>();
    m.rate = state[3].cast<int>();
    m.channels = channel_list_of(state[4]);
    const auto h = state[5].cast<py::tuple>();
    m.leading_comments = texts_of(h[0]);
    m.comments = texts_of(h[1]);
    m.base_time = h[2].cast<std::string>();
    m.base_date = h[3].cast<std::string>();
    m.exact_rate = h[4].cast<double>();
    m.counter_frequency = h[5].cast<double>();
    m.base_counter = h[6].cast<double>();
    m.base_counter_given = h[7].cast<bool>();
    for (const py::handle item : state[6].cast<py::list>()) {
        const auto t = item.cast<py::tuple>();
        Annotation a;
        a.onset = t[0].cast<double>();
        a.duration = t[1].cast<double>();
        a.text = t[2].cast<std::string>();
        // These casts check the range as well as the type: 300 here throws instead of wrapping to
        // 44.
        a.code = t[3].cast<std::uint8_t>();
        a.subtype = t[4].cast<std::int8_t>();
        a.chan = t[5].cast<std::uint8_t>();
        a.num = t[6].cast<std::int8_t>();
        a.annotator = t[7].cast<std::uint16_t>();
        m.annotations.push_back(a);
    }
    m.annotators = texts_of(state[7]);
    r.set_samples(state[1]); // before the wide values, which it drops
    const std::string wide = state[8].cast<std::string>();
    // The division rounds down and the copy below uses the rounded count, so 10 bytes give two
    // samples from the first 8 and the copy stays inside the vector.
    m.wide_samples.resize(wide.size() / sizeof(std::int32_t));
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(m.wide_samples.size() * sizeof(std::int32_t)),
              reinterpret_cast<char*>(m.wide_samples.data()));
    m.wide_channels = channel_list_of(state[9]);
    return r;
}

} // namespace ecgdsp::python
