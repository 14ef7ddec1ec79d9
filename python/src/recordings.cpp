#include "recordings.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "arguments.hpp"
#include "base/file_io.hpp"
#include "base/limits.hpp"
#include "base/progress.hpp"
#include "file_calls.hpp"
#include "formats/container.hpp"
#include "formats/format_table.hpp"
#include "host/host.hpp"
#include "model/leads.hpp"
#include "model/recording.hpp"
#include "model/stats.hpp"

namespace ecgdsp::python {

namespace {

using ecgtool::Bytes;
using ecgtool::ChannelInfo;
namespace limits = ecgtool::limits;

constexpr char kMagic[] = "ECGPACK\x1a";
constexpr std::size_t kMagicSize = 8;

// A recording: what ecgtool knows of it, and its samples as an array.
struct Recording {
    ecgtool::Recording meta;  // everything but the samples
    SampleArray samples;

    int leads() const { return meta.channel_count(); }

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

    void set_samples(const py::object& value) {
        const py::array a = python::samples(value, "samples", leads());
        samples = contiguous_copy(a);
    }
};

// A property of every lead of a recording as a list.
template <typename Value>
auto each_lead(Value value) {
    return [value](const Recording& r) {
        py::list out;
        for (const auto& c : r.meta.channels) out.append(value(c));
        return out;
    };
}

// The physical unit's gain per mV (0: not known or not a voltage).
double gain_per_mv(const ChannelInfo& c) { return c.calibrated() ? c.gain * 1000.0 / c.microvolts_per_unit() : 0.0; }

std::string path_text(const py::object& path, const char* name) {
    const py::object p = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(p)) type_error(std::string(name) + " must be a str or os.PathLike of str, not " + type_name(p));
    return p.cast<std::string>();
}

// "DD/MM/YYYY" and "HH:MM:SS[.fff]" of ecgtool's header as a datetime.
py::object start_of(const ecgtool::RecordingHeader& h) {
    int d = 0, mo = 0, y = 0, hh = 0, mm = 0;
    double ss = 0;
    if (std::sscanf(h.base_date.c_str(), "%d/%d/%d", &d, &mo, &y) != 3) return py::none();
    if (std::sscanf(h.base_time.c_str(), "%d:%d:%lf", &hh, &mm, &ss) != 3) return py::none();
    const int whole_s = static_cast<int>(ss);
    const int micro = static_cast<int>((ss - whole_s) * 1e6 + 0.5);
    try {
        return py::module_::import("datetime").attr("datetime")(y, mo, d, hh, mm, whole_s, std::min(micro, 999999));
    } catch (py::error_already_set&) {
        return py::none();  // a date the header gives but no calendar has
    }
}

void set_start(ecgtool::RecordingHeader& h, const py::object& start) {
    h.base_date.clear(), h.base_time.clear();
    if (start.is_none()) return;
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
    if (micro != 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%03d", micro / 1000);
        h.base_time += frac;
    }
}

py::list annotations_of(const ecgtool::RecordingHeader& h) {
    py::list out;
    for (const auto& a : h.annotations) {
        out.append(py::make_tuple(a.onset, a.duration < 0 ? py::object(py::none()) : py::object(py::float_(a.duration)),
                                  a.text));
    }
    return out;
}

void set_annotations(ecgtool::RecordingHeader& h, const py::object& value) {
    h.annotations.clear();
    if (value.is_none()) return;
    for (const py::handle item : py::iter(value)) {
        if (!py::isinstance<py::tuple>(item) && !py::isinstance<py::list>(item)) {
            type_error("annotations must be (onset, duration, text) tuples, not " + type_name(item));
        }
        const py::sequence t = py::reinterpret_borrow<py::sequence>(item);
        if (t.size() != 3) value_error("annotations must be (onset, duration, text) tuples");
        ecgtool::Annotation a;
        a.onset = number(t[0], "annotation onset");
        a.duration = t[1].is_none() ? -1.0 : number(t[1], "annotation duration");
        if (!(a.onset >= 0) || !(a.duration >= 0 || t[1].is_none())) {
            value_error("annotation onsets and durations must be 0 s or more");
        }
        if (!py::isinstance<py::str>(t[2])) type_error("annotation text must be a str, not " + type_name(t[2]));
        a.text = t[2].cast<std::string>();
        h.annotations.push_back(a);
    }
}

// One value per lead from a scalar or a sequence.
std::vector<double> per_lead(const py::object& value, const char* name, int leads) {
    if (py::isinstance<py::str>(value)) type_error(std::string(name) + " must be a number or one number per lead");
    if (!py::isinstance<py::sequence>(value) && !py::isinstance<py::array>(value))
        return std::vector<double>(static_cast<std::size_t>(leads), number(value, name));
    const py::list seq(value);
    if (static_cast<int>(seq.size()) != leads) {
        value_error(std::string(name) + " gives " + std::to_string(seq.size()) + " values for " +
                    std::to_string(leads) + " leads");
    }
    std::vector<double> out;
    for (const py::handle v : seq) out.push_back(number(v, name));
    return out;
}

std::vector<std::string> texts_per_lead(const py::object& value, const char* name, int leads, const std::string& fill,
                                        bool numbered) {
    std::vector<std::string> out;
    if (value.is_none()) {
        for (int c = 0; c < leads; ++c) out.push_back(numbered ? fill + std::to_string(c + 1) : fill);
        return out;
    }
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
        if (!py::isinstance<py::str>(v)) type_error(std::string(name) + " must be str, not " + type_name(v));
        out.push_back(v.cast<std::string>());
    }
    return out;
}

Recording make_recording(const py::object& samples, const py::object& fs, const py::object& leads,
                         const py::object& gain, const py::object& zero, const py::object& units,
                         const py::object& start, const py::object& annotations, const py::object& name) {
    Recording r;
    const py::array a = python::samples(samples, "samples");
    const int ch = channels_of(a);
    if (ch > limits::kMaxChannels) value_error("samples must have at most " + std::to_string(limits::kMaxChannels) + " leads");
    r.meta.rate = rate(fs, "fs");
    if (!py::isinstance<py::str>(name)) type_error("name must be a str, not " + type_name(name));
    r.meta.name = name.cast<std::string>();
    const auto names = texts_per_lead(leads, "leads", ch, "lead ", true);
    const auto unit = texts_per_lead(units, "units", ch, "mV", false);
    const auto gains = per_lead(gain, "gain", ch);
    const auto zeros = per_lead(zero, "zero", ch);
    for (int c = 0; c < ch; ++c) {
        const auto i = static_cast<std::size_t>(c);
        ChannelInfo info;
        info.name = names[i];
        info.units = unit[i];
        const double per_unit = info.microvolts_per_unit() > 0 ? gains[i] * info.microvolts_per_unit() / 1000.0 : gains[i];
        if (!limits::gain_problem(per_unit).empty()) value_error("gain " + limits::shown(gains[i]) + " " + limits::gain_problem(per_unit));
        info.gain = per_unit;
        if (!limits::zero_problem(zeros[i]).empty() || zeros[i] != static_cast<int>(zeros[i]))
            value_error("zero " + limits::shown(zeros[i]) + " must be a whole 16-bit ADC value");
        info.adc_zero = info.baseline = static_cast<int>(zeros[i]);
        r.meta.channels.push_back(info);
    }
    set_start(r.meta, start);
    set_annotations(r.meta, annotations);
    r.samples = contiguous_copy(a);
    return r;
}

// The leads wanted, as ecgtool's --leads takes them ("MLII,V5", "0,1").
std::string wanted_text(const py::object& leads) {
    if (leads.is_none()) return "";
    if (py::isinstance<py::str>(leads)) return leads.cast<std::string>();
    std::string out;
    for (const py::handle v : py::iter(leads)) {
        std::string item;
        if (py::isinstance<py::str>(v)) {
            item = v.cast<std::string>();
        } else {
            item = std::to_string(whole(v, "leads", 0, limits::kMaxChannels - 1));
        }
        if (item.find(',') != std::string::npos) value_error("a lead name in leads holds a comma: '" + item + "'");
        out += (out.empty() ? "" : ",") + item;
    }
    if (out.empty()) value_error("leads names no lead");
    return out;
}

// A packed recording: the bytes of ecgtool's container file.
struct Packed {
    Bytes bytes;
    std::string origin = "packed recording";

    ecgtool::Container header() const {
        const ecgtool::MemorySource source(bytes.data(), bytes.size());
        return ecgtool::ContainerReader(source, origin).header();
    }
};

Packed read_packed_bytes(const std::string& path) {
    Packed p;
    p.origin = path;
    p.bytes = file_call(path, Access::read, [&] {
        Bytes b = ecgtool::read_file(path);
        const ecgtool::MemorySource source(b.data(), b.size());
        ecgtool::ContainerReader check(source, path);
        return b;
    });
    return p;
}

bool is_container(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[kMagicSize] = {};
    const std::size_t n = std::fread(head, 1, kMagicSize, f);
    std::fclose(f);
    return n == kMagicSize && std::memcmp(head, kMagic, kMagicSize) == 0;
}

// Every record restored, the recording as ecgtool unpack writes it.
Recording unpack_packed(const Packed& p) {
    ecgtool::Recording out;
    try {
        py::gil_scoped_release released;
        const ecgtool::MemorySource source(p.bytes.data(), p.bytes.size());
        ecgtool::ContainerReader reader(source, p.origin);
        const ecgtool::Container& c = reader.header();
        static_cast<ecgtool::RecordingHeader&>(out) = c.header;
        out.name = c.source;
        out.rate = c.rate;
        out.channels = c.channels;
        ecgtool::Progress quiet("unpack", false);
        ecgtool::PackedRecord r;
        for (std::size_t i = 1; reader.next(r); ++i) {
            const auto eight = ecgtool::host_unpack_one(r, i, reader.count(), quiet);
            const auto real = ecgtool::take_real(eight, static_cast<int>(c.channels.size()));
            out.samples.insert(out.samples.end(), real.begin(), real.end());
        }
        if (c.zero_given) ecgtool::set_baselines(out, std::vector<double>(c.zero.begin(), c.zero.end()));
    } catch (const ecgtool::Error& e) {
        throw py::value_error(e.what());
    }
    return Recording::of(std::move(out));
}

// A container's bytes, their header checked.
Packed packed_of_bytes(const py::object& value, const char* name) {
    if (!PyObject_CheckBuffer(value.ptr())) {
        type_error(std::string(name) + " must be a PackedRecording or bytes-like, not " + type_name(value));
    }
    const std::string b = py::bytes(value).cast<std::string>();
    Packed p;
    p.bytes.assign(b.begin(), b.end());
    try {
        p.header();
    } catch (const ecgtool::Error& e) {
        value_error(e.what());
    }
    return p;
}

Packed as_packed(const py::object& value) {
    if (py::isinstance<Packed>(value)) return value.cast<Packed>();
    return packed_of_bytes(value, "packed");
}

// What ecgtool pack takes from its options, checked as it checks them.
ecgtool::PackParams pack_params(const Recording& r, const py::object& lp, const py::object& hp,
                                const py::object& seconds, const py::object& zero) {
    const int rate_ = r.meta.rate;
    if (r.leads() > ecgtool::kRecordChannels) {
        value_error(r.meta.name + " has " + std::to_string(r.leads()) + " leads; records hold " +
                    std::to_string(ecgtool::kRecordChannels) + ": choose them with read(..., leads=...)");
    }
    ecgtool::PackParams p;
    p.lp = lowpass_cutoff(lp, "lp", rate_);
    p.hp = baseline_cutoff(hp, "hp", rate_);
    p.seconds = number(seconds, "seconds");
    if (!(p.seconds * rate_ >= 64)) value_error("seconds " + limits::shown(p.seconds) + " must give records of at least 64 frames");
    if (r.samples.shape(0) == 0) value_error("recording holds no frames");
    try {
        ecgtool::record_lengths(static_cast<std::size_t>(r.samples.shape(0)), rate_, p.seconds);
    } catch (const ecgtool::UsageError& e) {
        value_error(e.what());
    }
    std::vector<double> z;
    if (zero.is_none()) {
        for (const auto& c : r.meta.channels) z.push_back(c.adc_zero);
    } else {
        z = zero_levels(zero, "zero", r.leads());
    }
    for (double v : z) {
        if (!limits::zero_problem(v).empty()) value_error("zero " + limits::shown(v) + " " + limits::zero_problem(v));
    }
    std::copy(z.begin(), z.end(), p.zero.begin());
    return p;
}

Packed pack_recording(const Recording& r, const py::object& lp, const py::object& hp, const py::object& seconds,
                      const py::object& zero) {
    const ecgtool::PackParams p = pack_params(r, lp, hp, seconds, zero);
    const ecgtool::Recording rec = r.whole();
    fir_seconds(py::float_(ECGDSP_RECORD_FIR_SECONDS), "the record FIR (0.2 s)", rec.rate);
    Packed out;
    py::gil_scoped_release released;
    const auto lengths = ecgtool::record_lengths(rec.frames(), rec.rate, p.seconds);
    out.bytes = ecgtool::container_header_bytes(ecgtool::container_of(rec, p), static_cast<std::uint32_t>(lengths.size()));
    ecgtool::Progress quiet("pack", false);
    ecgtool::host_pack_each(rec, p, quiet, [&](const ecgtool::PackedRecord& pr) {
        const Bytes b = ecgtool::container_record_bytes(pr.frames, pr.attr, pr.packed.data(), pr.packed.size());
        out.bytes.insert(out.bytes.end(), b.begin(), b.end());
    });
    return out;
}

// PRD and PRDN of the restored records against the records as the
// compressor filtered them, over every lead (ecgtool roundtrip's "all").
py::tuple quality(const Packed& packed, const Recording& r) {
    const ecgtool::Recording rec = r.whole();
    std::vector<ecgtool::ErrorSums> leads(static_cast<std::size_t>(rec.channel_count()));
    {
        py::gil_scoped_release released;
        const ecgtool::MemorySource source(packed.bytes.data(), packed.bytes.size());
        ecgtool::ContainerReader reader(source, packed.origin);
        const ecgtool::Container& c = reader.header();
        if (c.rate != rec.rate || c.channels.size() != rec.channels.size()) {
            throw std::invalid_argument("recording is not the one packed (rate or leads differ)");
        }
        ecgtool::PackParams p;
        p.lp = c.lp, p.hp = c.hp, p.zero_given = c.zero_given, p.zero = c.zero;
        ecgtool::Progress quiet("unpack", false);
        ecgtool::PackedRecord pr;
        std::size_t at = 0;
        for (std::size_t i = 1; reader.next(pr); ++i) {
            if (at + pr.frames > rec.frames()) throw std::invalid_argument("recording is not the one packed (fewer frames)");
            const auto restored = ecgtool::host_unpack_one(pr, i, reader.count(), quiet);
            const auto x = ecgtool::host_filter_records(ecgtool::pad_to_eight(rec, at, pr.frames), {pr.frames}, rec.rate, p);
            for (int ch = 0; ch < rec.channel_count(); ++ch)
                ecgtool::add_channel(leads[static_cast<std::size_t>(ch)], x, restored, ecgtool::kRecordChannels, ch);
            at += pr.frames;
        }
        if (at != rec.frames()) throw std::invalid_argument("recording is not the one packed (more frames)");
    }
    ecgtool::ErrorSums all;
    for (auto& s : leads) {
        ecgtool::finish_deviation(s);
        all.add(s);
    }
    return py::make_tuple(all.prd(), all.prdn());
}

}  // namespace

void register_recordings(py::module_& m) {
    py::class_<Recording>(m, "Recording", R"(A recording: samples and what the file says of them.

Made by ``read`` or ``unpack_recording``, or from samples:
``Recording(samples, fs, leads=None, gain=200.0, zero=0, units="mV",
start=None, annotations=None, name="recording")`` (``gain`` in ADC units
per mV, ``zero`` the ADC zero; a value or one per lead).
)")
        .def(py::init(&make_recording), py::arg("samples"), py::arg("fs"), py::arg("leads") = py::none(),
             py::arg("gain") = 200.0, py::arg("zero") = 0, py::arg("units") = py::none(),
             py::arg("start") = py::none(), py::arg("annotations") = py::none(), py::arg("name") = "recording",
             "__init__(samples, fs, leads=None, gain=200.0, zero=0, units=None, start=None, annotations=None, "
             "name='recording')")
        .def_property("samples", [](const Recording& r) { return r.samples; }, &Recording::set_samples,
                      "``int16`` samples of shape ``(frames, leads)``; a new array must keep the leads.")
        .def_property(
            "name", [](const Recording& r) { return r.meta.name; },
            [](Recording& r, const std::string& n) { r.meta.name = n; }, "Record name (the container keeps it).")
        .def_property_readonly("fs", [](const Recording& r) { return r.meta.rate; }, "Frames per second.")
        .def_property_readonly("frames", [](const Recording& r) { return r.samples.shape(0); }, "Number of frames.")
        .def_property_readonly("leads", each_lead([](const ChannelInfo& c) { return c.name; }), "Lead names.")
        .def_property_readonly("gain", each_lead([](const ChannelInfo& c) { return gain_per_mv(c); }), "ADC units per mV of each lead (0.0: not known or not a voltage).")
        .def_property_readonly("zero", each_lead([](const ChannelInfo& c) { return c.adc_zero; }), "ADC zero of each lead.")
        .def_property_readonly("baseline", each_lead([](const ChannelInfo& c) { return c.baseline; }), "ADC value of 0 physical units of each lead.")
        .def_property_readonly("units", each_lead([](const ChannelInfo& c) { return c.units; }), "Physical unit of each lead.")
        .def_property_readonly("start", [](const Recording& r) { return start_of(r.meta); },
                               "Start as a datetime, or None when the file gives no date and time.")
        .def_property_readonly("annotations", [](const Recording& r) { return annotations_of(r.meta); },
                               "(onset s, duration s or None, text) of each annotation.")
        .def("__repr__", [](const Recording& r) {
            return "<ecgdsp.Recording '" + r.meta.name + "': " + std::to_string(r.samples.shape(0)) + " frames, " +
                   std::to_string(r.leads()) + " leads at " + std::to_string(r.meta.rate) + " Hz>";
        });

    py::class_<Packed>(m, "PackedRecording", R"(A packed recording: the bytes of ecgtool's container file.

Made by ``pack_recording``, ``read_packed`` or ``PackedRecording(data)``
from a container's bytes; ``bytes(p)`` gives the file's bytes,
``p.write(path)`` writes them. Pickled as those bytes (for Dask results).
)")
        .def(py::init([](const py::object& data) { return packed_of_bytes(data, "data"); }), py::arg("data"),
             "__init__(data)\n\nThe packed recording of a container's bytes (its header is checked).")
        .def(py::pickle([](const Packed& p) { return py::bytes(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()); },
                        [](const py::bytes& b) { return packed_of_bytes(b, "state"); }))
        .def("__bytes__", [](const Packed& p) { return py::bytes(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()); })
        .def("__len__", [](const Packed& p) { return p.bytes.size(); })
        .def_property_readonly("nbytes", [](const Packed& p) { return p.bytes.size(); }, "Bytes of the container.")
        .def_property_readonly(
            "records",
            [](const Packed& p) {
                const ecgtool::MemorySource source(p.bytes.data(), p.bytes.size());
                return ecgtool::ContainerReader(source, p.origin).count();
            },
            "Number of packed records.")
        .def_property_readonly("frames", [](const Packed& p) { return ecgtool::parse_container(p.bytes.data(), p.bytes.size(), p.origin).frames(); },
                               "Frames of the recording.")
        .def_property_readonly("fs", [](const Packed& p) { return p.header().rate; }, "Frames per second.")
        .def_property_readonly(
            "leads",
            [](const Packed& p) {
                py::list out;
                for (const auto& c : p.header().channels) out.append(c.name);
                return out;
            },
            "Lead names.")
        .def_property_readonly("source", [](const Packed& p) { return p.header().source; }, "Name of the recording packed.")
        .def(
            "write",
            [](const Packed& p, const py::object& path) {
                const std::string target = path_text(path, "path");
                file_call(target, Access::write, [&] { ecgtool::write_file_atomic(target, p.bytes); });
            },
            py::arg("path"), "write(path) -> None\n\nWrites the container file (all or nothing).")
        .def("quality", &quality, py::arg("recording"),
             R"(quality(recording) -> (float, float)

(PRD, PRDN) in percent of the restored records against the records as the compressor filtered them, over every lead, as ecgtool roundtrip reports them.)");

    m.def(
        "read",
        [](const py::object& path, const py::object& leads) {
            const std::string p = path_text(path, "path");
            const std::string wanted = wanted_text(leads);
            if (is_container(p)) {
                if (!wanted.empty()) value_error("leads: a packed recording is read whole");
                return unpack_packed(read_packed_bytes(p));
            }
            ecgtool::InputRequest request;
            request.path = p;
            request.leads = wanted;
            return Recording::of(file_call(p, Access::read, [&] { return ecgtool::read_input(request); }));
        },
        py::arg("path"), py::arg("leads") = py::none(),
        R"(read(path, leads=None) -> Recording

Reads a recording with ecgtool's readers.

Parameters
----------
path : str or os.PathLike
    A WFDB record ("dir/100" or "dir/100.hea"), an EDF/EDF+ or BDF/BDF+
    file (by its extension), or a packed container (restored as
    ``ecgtool unpack`` restores it).
leads : str or sequence of str or int, optional
    Leads by name or 0-based index, in that order; all when None.

Returns
-------
Recording

Raises
------
OSError
    FileNotFoundError, PermissionError, ... naming the path, or OSError for
    a file that is not a valid recording.
)");
    m.def(
        "write",
        [](const Recording& r, const py::object& path, const py::object& format, const py::object& wfdb_format) {
            const std::string p = path_text(path, "path");
            ecgtool::OutputChoice choice;
            if (format.is_none()) {
                choice.format = ecgtool::format_of_path(p, ecgtool::RecordingFormat::wfdb);
            } else {
                if (!py::isinstance<py::str>(format)) type_error("format must be 'wfdb', 'edf', 'bdf' or None");
                try {
                    choice.format = ecgtool::parse_recording_format(format.cast<std::string>());
                } catch (const ecgtool::UsageError&) {
                    value_error("format must be 'wfdb', 'edf', 'bdf' or None, not '" + format.cast<std::string>() + "'");
                }
            }
            choice.wfdb_format = static_cast<int>(whole(wfdb_format, "wfdb_format", 16, 212));
            if (choice.wfdb_format != 16 && choice.wfdb_format != 212) value_error("wfdb_format must be 16 or 212");
            const ecgtool::Recording rec = r.whole();
            return file_call(p, Access::write, [&] {
                ecgtool::OutputSet out;
                const std::string names = ecgtool::add_recording(out, p, rec, choice);
                out.commit();
                return names;
            });
        },
        py::arg("recording"), py::arg("path"), py::arg("format") = py::none(), py::arg("wfdb_format") = 16,
        R"(write(recording, path, format=None, wfdb_format=16) -> str

Writes a recording with ecgtool's writers (all or nothing).

Parameters
----------
recording : Recording
path : str or os.PathLike
    WFDB: the record path ("out/rec" writes rec.hea and rec.dat); EDF/BDF:
    the file (the extension is added where missing).
format : {'wfdb', 'edf', 'bdf'}, optional
    By the path's extension when None (".edf", ".bdf"; else WFDB).
wfdb_format : {16, 212}
    Signal format of a WFDB record.

Returns
-------
str
    The names written. What the format cannot hold (annotations in WFDB)
    is noted on standard error, as ecgtool notes it.
)");
    m.def("pack_recording", &pack_recording, py::arg("recording"), py::arg("lp") = 40.0, py::arg("hp") = 0.5,
          py::arg("seconds") = 10.0, py::arg("zero") = py::none(),
          R"(pack_recording(recording, lp=40.0, hp=0.5, seconds=10.0, zero=None) -> PackedRecording

Packs a recording as ``ecgtool pack`` does: the same container bytes.

The recording is cut into records of ``seconds``, each padded to eight
channels and packed by CompressEcgPackets (filtered first with ``lp``,
``hp`` and ``zero``). The GIL is released while the library works.

Parameters
----------
recording : Recording
    At most eight leads.
lp, hp : float
    The compressor's cut-offs in Hz.
seconds : float
    Length of a record (at least 64 frames).
zero : float or sequence of float, optional
    Zero levels; each lead's ADC zero when None.

Returns
-------
PackedRecording
)");
    m.def(
        "unpack_recording",
        [](const py::object& packed) { return unpack_packed(as_packed(packed)); }, py::arg("packed"),
        R"(unpack_recording(packed) -> Recording

Restores a packed recording as ``ecgtool unpack`` does.

Parameters
----------
packed : PackedRecording or bytes-like
    A container (``pack_recording``, ``read_packed`` or a file's bytes).

Returns
-------
Recording
    The restored samples of the real leads, with the source's header.
)");
    m.def(
        "read_packed",
        [](const py::object& path) { return read_packed_bytes(path_text(path, "path")); }, py::arg("path"),
        R"(read_packed(path) -> PackedRecording

Reads a container file written by ``ecgtool pack`` or ``PackedRecording.write``.)");
}

} // namespace ecgdsp::python
