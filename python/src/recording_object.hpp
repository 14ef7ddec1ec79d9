// Recording: a recording's samples as an int16 array with what ecgtool
// knows of it (leads, gains, zero levels, start, annotations, comments).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "arguments.hpp"
#include "constructed_only.hpp"
#include "records/model/recording.hpp"

namespace ecgdsp::python {

// A recording: what ecgtool knows of it, and its samples as an array.
struct Recording {
    ecgtool::Recording meta;  // everything but the samples
    SampleArray samples;

    int leads() const { return meta.channel_count(); }
    // Values wider than 16 bits kept as read (meta.wide_samples, beside the
    // 16-bit samples that the library's functions take).
    bool wide() const { return !meta.wide_samples.empty(); }
    // The channels that go with the samples users see: as read where wide.
    const std::vector<ecgtool::ChannelInfo>& shown_channels() const {
        return wide() ? meta.wide_channels : meta.channels;
    }

    // ecgtool's recording with a copy of the samples.
    ecgtool::Recording whole() const {
        ecgtool::Recording r = meta;
        r.samples.assign(samples.data(), samples.data() + samples.size());
        return r;
    }

    // The samples become the array's without a copy: a long recording
    // needs its memory once.
    static Recording of(ecgtool::Recording r) {
        Recording out;
        const auto shape = std::vector<py::ssize_t>{static_cast<py::ssize_t>(r.frames()),
                                                    static_cast<py::ssize_t>(r.channel_count())};
        auto held = std::make_unique<std::vector<std::int16_t>>(std::move(r.samples));
        const std::int16_t* data = held->data();
        const py::capsule owner(held.get(), [](void* p) { delete static_cast<std::vector<std::int16_t>*>(p); });
        held.release();  // the capsule owns it now
        out.samples = SampleArray(shape, data, owner);
        r.samples = {};
        out.meta = std::move(r);
        return out;
    }

    // New 16-bit samples; wide values are dropped with them (the recording
    // is then one of 16-bit values at the shifted calibration).
    void set_samples(const py::object& value) {
        const py::array a = python::samples(value, "samples", leads());
        samples = contiguous_copy(a);
        meta.wide_samples = {};
        meta.wide_channels = {};
    }
};

void register_recording_class(py::module_& m);

} // namespace ecgdsp::python

ECGDSP_CONSTRUCTED_ONLY(ecgdsp::python::Recording)
