/*
 * Converts between recordings and the bytes of ecgtool's container, and gives Python the class and
 * functions for it. A Packed carries the bytes, a name for messages and a frame count; its records
 * are read by building a fresh reader over the bytes. Restoring, whether of a whole container or
 * of a slice of a file, goes through restore_frames, while packing first turns its Python
 * arguments into checked PackParams. Python objects are read with the GIL held, before the
 * library's work runs without it. Failures of that work come back as ValueError, or through
 * file_call where a path is involved.
 */
#include "packed_recording.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "records/base/limits.hpp"
#include "records/base/progress.hpp"
#include "records/base/work_pool.hpp"
#include "records/formats/format_table.hpp"
#include "file_calls.hpp"
#include "records/formats/container_versions.hpp"
#include "records/host/host.hpp"
#include "records/host/pack_container.hpp"
#include "records/host/round_trip.hpp"
#include "records/host/unpack_container.hpp"
#include "records/model/leads.hpp"

namespace ecgdsp::python {

namespace {

using ecgtool::Bytes;
namespace limits = ecgtool::limits;


// A container's header and records read from its bytes.
struct PackedReading {
    // Declared before reader because members are built in declaration order and the reader is
    // constructed from this source.
    ecgtool::MemorySource source;
    ecgtool::ContainerReader reader;
    explicit PackedReading(const Packed& p) : source(p.bytes.data(), p.bytes.size()), reader(source, p.origin) {}
};

} // namespace

// Lets ecgtool::Error pass to the caller: read_packed_bytes leaves it to file_call, which names
// the path, and packed_of_bytes catches it and raises ValueError.
std::uint64_t checked_frames(const Bytes& bytes, const std::string& origin, std::size_t threads) {
    const ecgtool::MemorySource source(bytes.data(), bytes.size());
    ecgtool::ContainerReader reader(source, origin);
    return ecgtool::check_records(reader, threads);
}

Packed read_packed_bytes(const std::string& path, std::size_t threads) {
    Packed p;
    p.origin = path;
    // The lambda returns the bytes and sets p.frames by reference, so both come from one read of
    // the file. The records are checked inside the call as well, so a damaged body is reported as
    // a failure of this path.
    p.bytes = file_call(path, Access::read, [&] {
        Bytes b = ecgtool::read_file(path);
        p.frames = checked_frames(b, path, threads);
        return b;
    });
    return p;
}

bool is_container(const std::string& path) {
    // Without the GIL, and never waiting: a FIFO or a device is no
    // container (the reader refuses it).
    unsigned char head[ecgtool::kSniffBytes] = {};
    // Stays -1 when the file cannot be opened or is not a regular one, so those cases answer false
    // instead of raising.
    ssize_t n = -1;
    {
        py::gil_scoped_release released;
        // O_NONBLOCK lets the open of a FIFO return though nobody writes to it, and O_NOCTTY keeps
        // a terminal from becoming the process's controlling one.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            // The type is asked of the open descriptor, not of the path, so the file tested is the
            // one read even if the path is replaced meanwhile.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::pread(fd, head, sizeof head, 0);
            ::close(fd);
        }
    }
    // An empty file gives 0 and is no container. A file shorter than the buffer goes on with the n
    // bytes it has, and only those are looked at.
    if (n <= 0) return false;
    const ecgtool::FormatHandler* format = ecgtool::format_of_bytes(head, static_cast<std::size_t>(n));
    // A format that is recognised but does not hold packed input answers false too, as does an
    // unknown one.
    return format && format->packed_input;
}

namespace {

// Frames [first, end) of the container that reader reads (to its end where
// end is past it): only the records holding them are read.
ecgtool::Recording restore_frames(ecgtool::ContainerReader& reader, std::uint64_t first, std::uint64_t end,
                                  std::size_t threads = 1) {
    ecgtool::Progress quiet("unpack", false);
    ecgtool::RestoredFrames frames(reader, quiet, threads);
    frames.plan(end);
    ecgtool::Recording out = frames.header();
    const std::size_t channels = out.channels.size();
    // Values wider than 16 bits come with their 16-bit view, as a reader
    // of the record they were packed from gives them.
    const bool wide = frames.wide();
    // The samples grow by at most 65536 frames a turn, so an open end (UINT64_MAX) asks for no
    // huge allocation up front. For a container of 100000 frames read from 0, the first turn gets
    // 65536 and the second wants 65536 but gets 34464; that short read ends the loop, and the
    // buffer is cut from 131072 to 100000 frames.
    constexpr std::size_t kPiece = 1 << 16;
    std::uint64_t at = first;
    while (at < end) {
        // The minimum is taken in 64 bits before the cast, so a far end cannot be cut down to a
        // wrong small number.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - at));
        const auto held = static_cast<std::size_t>(at - first + want) * channels;
        out.samples.resize(held);
        if (wide) out.wide_samples.resize(held);
        // Frames are interleaved over the channels, so offsets count values: frame 100 of a slice
        // with 3 channels starts at value 300. Positions in out are relative to first, those given
        // to frames.read are absolute.
        const std::size_t offset = static_cast<std::size_t>(at - first) * channels;
        const std::size_t got =
            frames.read(at, want, out.samples.data() + offset, wide ? out.wide_samples.data() + offset : nullptr);
        at += got;
        if (got < want) break;
    }
    // Drops the room made for frames that did not come; the wide values are kept exactly as long
    // as their 16-bit view.
    out.samples.resize(static_cast<std::size_t>(at - first) * channels);
    if (wide) out.wide_samples.resize(out.samples.size());
    // No frame: `first` may still be the end (an empty slice), when the
    // frame before it is there.
    std::vector<std::int16_t> before(channels);
    // Two cases decide whether an empty result is an error. With end == first the loop has read
    // nothing, so the frame before is tried: a slice 5000 to 5000 of 5000 frames finds frame 4999
    // and is a valid empty slice, while 5001 to 5001 finds none and is refused. Otherwise the read
    // has already run into the end, and first is compared with the frames passed on the way. A
    // start of 0 is accepted even for an empty container.
    const bool beyond = at == first && first > 0 &&
                        (end == first ? frames.read(first - 1, 1, before.data()) == 0 : first > frames.frames_passed());
    if (beyond) {
        // Inside file_call a UsageError becomes a ValueError, not an OSError, as the request is
        // wrong and not the file.
        throw ecgtool::UsageError("start must lie in 0 .. " + std::to_string(frames.frames_passed()) + ", not " +
                                  std::to_string(first));
    }
    // The header is fitted to the slice with at, the end really reached, since end may lie past
    // the last frame. Only the request for everything, from 0 to UINT64_MAX, leaves the header as
    // it was read.
    if (first > 0 || end != UINT64_MAX)
        ecgtool::keep_header_frames(out, static_cast<std::size_t>(first), static_cast<std::size_t>(at));
    return out;
}

} // namespace

std::size_t threads_arg(const py::object& threads) {
    if (threads.is_none()) return ecgtool::threads_for(0);
    // The range 0 to 256 is asked for before the cast, as a negative number would turn into a huge
    // count.
    return ecgtool::threads_for(static_cast<std::size_t>(whole(threads, "threads", 0, 256)));
}

// Nothing needs to be checked beforehand: damage met while restoring ends in the ValueError below,
// and p.frames is not used.
Recording unpack_packed(const Packed& p, std::size_t threads) {
    ecgtool::Recording out;
    try {
        py::gil_scoped_release released;
        // Lives inside the try block, so on an error the reader is gone and the GIL is held again
        // before the handler runs.
        PackedReading in(p);
        out = restore_frames(in.reader, 0, UINT64_MAX, threads);
    } catch (const ecgtool::Error& e) {
        throw py::value_error(e.what());
    }
    // Outside the block above because a Recording holds Python arrays, which must be made with the
    // GIL held.
    return Recording::of(std::move(out));
}

// first must not be negative: the cast below would make -1 the largest 64-bit number. LLONG_MAX as
// end means "to the end" and becomes the UINT64_MAX by which restore_frames knows an open end.
Recording read_packed_frames(const std::string& path, long long first, long long end, bool quiet) {
    return Recording::of(file_call(
        path, Access::read,
        [&] {
            // Opened inside the lambda, so that a file that cannot be opened is reported by
            // file_call under this path, like a damaged record.
            const ecgtool::FileSource source(path);
            ecgtool::ContainerReader reader(source, path);
            return restore_frames(reader, static_cast<std::uint64_t>(first),
                                  end == LLONG_MAX ? UINT64_MAX : static_cast<std::uint64_t>(end));
        },
        quiet));
}

namespace {

// A container's bytes as they are, nothing checked yet.
Packed packed_bytes(const py::object& value, const char* name) {
    if (!PyObject_CheckBuffer(value.ptr())) {
        type_error(std::string(name) + " must be a PackedRecording or bytes-like, not " + type_name(value));
    }
    const std::string b = py::bytes(value).cast<std::string>();
    // origin keeps its default text, as there is no path to name, and frames stays 0. A caller
    // that shows the frame count must run checked_frames first; unpack_any only restores and can
    // do without it.
    Packed p;
    p.bytes.assign(b.begin(), b.end());
    return p;
}

// A container's bytes, their header and records checked.
Packed packed_of_bytes(const py::object& value, const char* name) {
    Packed p = packed_bytes(value, name);
    std::string problem;
    {
        // The message is carried out of this block as text, so that the Python exception is raised
        // only once the GIL is held again.
        py::gil_scoped_release released;
        try {
            p.frames = checked_frames(p.bytes, p.origin);
        } catch (const ecgtool::Error& e) {
            problem = e.what();
        }
    }
    if (!problem.empty()) value_error(problem);
    return p;
}

// unpack_recording: a PackedRecording restored from its own bytes (no
// copy); bytes restored without checking them first, as restoring reads
// and checks every record anyway (the same refusals, each record decoded once).
Recording unpack_any(const py::object& value, const py::object& threads) {
    // Read first, so a bad threads argument is refused before any bytes are copied.
    const std::size_t n = threads_arg(threads);
    // Works on the Packed inside the Python object; the caller's reference in value keeps it alive
    // while the GIL is released.
    if (py::isinstance<Packed>(value)) return unpack_packed(value.cast<const Packed&>(), n);
    return unpack_packed(packed_bytes(value, "packed"), n);
}

// What ecgtool pack takes from its options, checked as it checks them.
ecgtool::PackParams pack_params(const Recording& r, const py::object& lp, const py::object& hp,
                                const py::object& seconds, const py::object& zero, const py::object& version,
                                const py::object& level, bool lossless) {
    const int rate_ = r.meta.rate;
    // Exact samples are not filtered, so lp, hp and version are not even looked at here, while
    // zero and level are refused because they would have no effect.
    if (lossless) {
        if (!zero.is_none() || !level.is_none()) value_error("lossless packing takes neither zero nor level");
        if (r.leads() > ecgtool::kMaxExactChannels) {
            value_error(r.meta.name + " has " + std::to_string(r.leads()) + " leads; lossless packing holds " +
                        std::to_string(ecgtool::kMaxExactChannels));
        }
        // Frames are asked for only where there are leads; a recording with no leads at all passes
        // this check.
        if (r.samples.shape(0) == 0 && r.leads() > 0) value_error("recording holds no frames");
        ecgtool::PackParams p;
        p.seconds = number(seconds, "seconds");
        p.zero_given = false;
        p.container_version = ecgtool::exact_container_version();
        try {
            const auto lengths =
                ecgtool::record_lengths(static_cast<std::size_t>(r.samples.shape(0)), rate_, p.seconds);
            // The size of a record is its frames times its leads, judged by the first length: 5000
            // frames of 12 leads make 60000 samples. The product is formed in 64 bits so that it
            // cannot wrap and slip under the limit.
            if (!lengths.empty() && std::uint64_t{lengths[0]} * static_cast<std::uint64_t>(r.leads()) >
                ecgtool::kMaxLosslessRecordSamples) {
                value_error("seconds " + limits::shown(p.seconds) + " gives records too large for lossless packing");
            }
        } catch (const ecgtool::UsageError& e) {
            value_error(e.what());
        }
        return p;
    }
    if (r.leads() > ecgtool::kRecordChannels) {
        value_error(r.meta.name + " has " + std::to_string(r.leads()) + " leads; records hold " +
                    std::to_string(ecgtool::kRecordChannels) + ": choose them with read(..., leads=...)");
    }
    ecgtool::PackParams p;
    p.lp = lowpass_cutoff(lp, "lp", rate_);
    p.hp = baseline_cutoff(hp, "hp", rate_);
    p.seconds = number(seconds, "seconds");
    // Written as a negated >= so that NaN is refused too, since any comparison with NaN is false.
    // At 128 Hz, 0.5 seconds gives exactly 64 frames and passes; 0.25 gives 32 and does not.
    if (!(p.seconds * rate_ >= 64)) value_error("seconds " + limits::shown(p.seconds) + " must give records of at least 64 frames");
    if (r.samples.shape(0) == 0 && r.leads() > 0) value_error("recording holds no frames");
    try {
        // Called only for the UsageError it may throw: the lengths are dropped here, and the
        // refusal comes before any packing starts.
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
    // Runs over the zeros taken from the recording's own channels as well as over given ones, so a
    // bad ADC zero in a header is refused like a bad argument.
    for (double v : z) {
        if (!limits::zero_problem(v).empty()) value_error("zero " + limits::shown(v) + " " + limits::zero_problem(v));
    }
    // Copies one zero for each lead; the lead check above bounds how many. Entries past the last
    // lead keep the value that PackParams gives them.
    std::copy(z.begin(), z.end(), p.zero.begin());
    const std::vector<std::uint16_t> forms = ecgtool::writable_container_versions();
    p.container_version = static_cast<std::uint16_t>(whole(version, "container_version", forms.front(), forms.back()));
    // The range check above uses only the first and last version of the list, so a number in a gap
    // between them gets through it. With a list of 2, 3 and 6, say, 4 would pass there and be
    // refused here.
    if (std::find(forms.begin(), forms.end(), p.container_version) == forms.end()) {
        value_error("container_version must be " + ecgtool::writable_container_versions_text() + ", not " +
                    std::to_string(p.container_version));
    }
    if (!ecgtool::container_capabilities(p.container_version).coded_records && !level.is_none()) {
        value_error("level sets the zstd level of container version 3; version 2 stores the blocks as they are");
    }
    // When level is None, p.level keeps the default of PackParams.
    if (!level.is_none()) p.level = static_cast<int>(whole(level, "level", ecgtool::kMinCodecLevel, ecgtool::max_codec_level()));
    return p;
}

Packed pack_recording(const Recording& r, const py::object& lp, const py::object& hp, const py::object& seconds,
                      const py::object& zero, const py::object& version, const py::object& level, bool lossless,
                      const py::object& threads_given) {
    // Everything that reads Python objects (the parameters, the thread count, the samples) comes
    // before the GIL is released below; the packing itself uses only C++ values.
    const ecgtool::PackParams p = pack_params(r, lp, hp, seconds, zero, version, level, lossless);
    const std::size_t threads = threads_arg(threads_given);
    const ecgtool::Recording rec = r.whole();
    // Called for its check alone: a rate at which the fixed FIR length does not work is refused
    // before packing. Lossless packing runs no filter and skips it.
    if (!lossless) fir_seconds(py::float_(ECGDSP_RECORD_FIR_SECONDS), "the record FIR (0.2 s)", rec.rate);
    Packed out;
    py::gil_scoped_release released;
    ecgtool::Progress quiet("pack", false);
    try {
        // The container arrives in pieces, appended in the order they are handed over, so
        // out.bytes ends up as the file's content.
        ecgtool::pack_container(
            rec, p, quiet, [&](const Bytes& b) { out.bytes.insert(out.bytes.end(), b.begin(), b.end()); }, nullptr,
            threads);
    } catch (const ecgtool::Error& e) {
        // Thrown while the GIL is still released. That works because py::value_error is a plain
        // C++ exception; pybind11 makes the Python one from it after the unwinding has taken the
        // GIL back.
        throw py::value_error(e.what());
    }
    // Taken from the recording that was packed, so the new container need not be read back for its
    // count.
    out.frames = rec.frames();
    return out;
}

// PRD and PRDN of the restored records against the records as the
// compressor filtered them, over every lead (ecgtool roundtrip's "all").
py::tuple quality(const Packed& packed, const Recording& r) {
    // Runs in up to two passes. The first checks rate and leads and, for a container of exact
    // samples, compares the values themselves; equality then gives (0.0, 0.0). For a filtered
    // container a second pass compares each record with the recording filtered by the container's
    // own settings and sums the errors.
    if (r.leads() == 0) value_error(r.meta.name + ": annotations only, no signals: the quality needs samples");
    const ecgtool::Recording rec = r.whole();
    ecgtool::ErrorSums all;
    bool exact = false;
    try {
        py::gil_scoped_release released;
        PackedReading in(packed);
        ecgtool::ContainerReader& reader = in.reader;
        const ecgtool::Container& c = reader.header();
        if (c.rate != rec.rate || c.channels.size() != rec.channels.size()) {
            // pybind11 turns std::invalid_argument into ValueError, so a mismatch reaches Python
            // with the same type as a damaged container.
            throw std::invalid_argument("recording is not the one packed (rate or leads differ)");
        }
        if (ecgtool::container_capabilities(c.version).exact_samples) {
            // Values wider than 16 bits are compared as they are, not by
            // their 16-bit view.
            const bool wide = !c.wide_channels.empty();
            // If just one side has wide values the two cannot be the same recording, and the
            // comparison below would otherwise set a filled vector against an empty one.
            if (wide != !rec.wide_samples.empty()) {
                throw std::invalid_argument("recording is not the one packed (its values' width differs)");
            }
            const auto same = [](const auto& stored, const auto& held, std::size_t at) {
                // The length is tested first, so std::equal cannot run past the end of the
                // recording when the container holds more.
                return at + stored.size() <= held.size() &&
                       std::equal(stored.begin(), stored.end(), held.begin() + static_cast<std::ptrdiff_t>(at));
            };
            ecgtool::PackedRecord pr;
            std::size_t at = 0;
            while (reader.next(pr)) {
                if (wide ? !same(pr.wide_samples, rec.wide_samples, at) : !same(pr.samples, rec.samples, at)) {
                    throw std::invalid_argument("recording is not the one packed (its samples differ)");
                }
                // at counts values over all leads, not frames. It advances by the 16-bit view for
                // wide records too, which relies on both views of a record having the same length.
                at += pr.samples.size();
            }
            // Matching records prove only that the container is a beginning of the recording. If
            // it holds 10000 values and the recording 12000, at stops at 10000 and the recording
            // is refused.
            if (at != rec.samples.size()) throw std::invalid_argument("recording is not the one packed (more frames)");
            exact = true;
        }
    } catch (const ecgtool::Error& e) {
        throw py::value_error(e.what());
    }
    if (exact) return py::make_tuple(0.0, 0.0); // the samples themselves
    try {
        py::gil_scoped_release released;
        // A new reading, so that the records are taken from the first one on, whatever the first
        // pass has consumed.
        PackedReading in(packed);
        ecgtool::ContainerReader& reader = in.reader;
        const ecgtool::Container& c = reader.header();
        ecgtool::PackParams p;
        // The settings come from the container's header, not from defaults: with other cut-offs or
        // zeros, the errors would measure the difference between two filters instead of the loss
        // from packing.
        p.lp = c.lp, p.hp = c.hp, p.zero_given = c.zero_given, p.zero = c.zero;
        p.container_version = c.version; // how its records were filtered
        ecgtool::RecordComparer compare(rec, p);
        ecgtool::Progress quiet("unpack", false);
        ecgtool::PackedRecord pr;
        for (std::size_t i = 1; reader.next(pr); ++i) {
            // Tested before the record is added, so the comparer is not asked for frames that the
            // recording lacks. With 6000 frames and records of 2500, the third would reach 7500
            // and is refused.
            if (compare.next_frame() + pr.frames > static_cast<long long>(rec.frames())) {
                throw std::invalid_argument("recording is not the one packed (fewer frames)");
            }
            compare.add(pr, i, reader.count(), quiet);
        }
        // The records may also end early; without this test the figures would cover only the start
        // of a longer recording.
        if (compare.next_frame() != static_cast<long long>(rec.frames())) {
            throw std::invalid_argument("recording is not the one packed (more frames)");
        }
        all = compare.all();
    } catch (const ecgtool::Error& e) {
        throw py::value_error(e.what());
    }
    return py::make_tuple(all.prd(), all.prdn());
}

} // namespace

void register_packed_recording(py::module_& m) {
    // Pickling keeps only the bytes. Unpickling goes through packed_of_bytes like the constructor,
    // so the records are checked and counted again, and origin returns to its default text. The
    // frames property gives the stored count, while records, fs, leads and source read the header
    // anew on each access.
    py::class_<Packed>(m, "PackedRecording", R"(A packed recording: the bytes of ecgtool's container file.

Made by ``pack_recording``, ``read_packed`` or ``PackedRecording(data)``
from a container's bytes; ``bytes(p)`` gives the file's bytes,
``p.write(path)`` writes them. Pickled as those bytes (for Dask results).
)")
        .def(py::init([](const py::object& data) { return packed_of_bytes(data, "data"); }), py::arg("data"),
             "__init__(data)\n\nThe packed recording of a container's bytes (its header is checked).")
        .def(py::pickle(
            [](const Packed& p) { return py::bytes(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()); },
            [](const py::bytes& b) { return packed_of_bytes(b, "state"); }))
        .def("__bytes__",
             [](const Packed& p) { return py::bytes(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()); })
        .def("__len__", [](const Packed& p) { return p.bytes.size(); })
        .def_property_readonly(
            "nbytes", [](const Packed& p) { return p.bytes.size(); }, "Bytes of the container.")
        .def_property_readonly(
            "records", [](const Packed& p) { return PackedReading(p).reader.count(); }, "Number of packed records.")
        .def_property_readonly(
            "frames", [](const Packed& p) { return p.frames; }, "Frames of the recording.")
        .def_property_readonly(
            "fs", [](const Packed& p) { return p.header().rate; }, "Frames per second.")
        .def_property_readonly(
            "leads",
            [](const Packed& p) {
                py::list out;
                // header() returns a temporary; binding its channels member in the range-for keeps
                // the whole temporary alive until the loop ends.
                for (const auto& c : p.header().channels) out.append(c.name);
                return out;
            },
            "Lead names.")
        .def_property_readonly(
            "source", [](const Packed& p) { return p.header().source; }, "Name of the recording packed.")
        .def(
            "write",
            [](const Packed& p, const py::object& path) {
                // Made into a C++ string while the GIL is held, as the lambda below runs without
                // it and must not touch the Python object.
                const std::string target = path_text(path, "path");
                file_call(target, Access::write, [&] { ecgtool::write_file_atomic(target, p.bytes); });
            },
            py::arg("path"), "write(path) -> None\n\nWrites the container file (all or nothing).")
        .def("quality", &quality, py::arg("recording"),
             R"(quality(recording) -> (float, float)

(PRD, PRDN) in percent of the restored records against the recording as pack filtered it, over every lead, as ecgtool roundtrip reports them; (0.0, 0.0) for a lossless container holding the recording's very samples (values wider than 16 bits compared at their width); ValueError for a recording that is not the one packed.)");

    // The signature below names the default version: keep them together.
    static_assert(ecgtool::kContainerVersion == 6, "pack_recording's signature text names the default version");
    // A first line with the signature followed by "--" is the form from which CPython takes a
    // function's text signature, so the defaults written there have to be changed together with
    // the py::arg values.
    m.def(
        "pack_recording", &pack_recording, py::arg("recording"), py::arg("lp") = 40.0, py::arg("hp") = 0.5,
        py::arg("seconds") = 10.0, py::arg("zero") = py::none(),
        py::arg("container_version") = ecgtool::kContainerVersion, py::arg("level") = py::none(),
        py::arg("lossless") = false, py::kw_only(), py::arg("threads") = py::none(),
        R"(pack_recording(recording, lp=40.0, hp=0.5, seconds=10.0, zero=None, container_version=6, level=None, lossless=False, *, threads=None)
--

Packs a recording as ``ecgtool pack`` does: the same container bytes.

The recording is filtered as one (FIdAll with ``lp``, ``hp`` and
``zero``), cut into records of ``seconds``, each padded to eight channels
and packed by CompressEcgPackets as a record filtered already. The GIL is released while the library works.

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
container_version : {2, 3, 4}
    4: the recording filtered as one and each packed block coded with
    zstd; 3: each record filtered on its own by the compressor; 2: also
    the blocks stored as they are.
level : int, optional
    zstd level of version 3 (ecgtool's default when None).
lossless : bool
    True: the exact samples, unfiltered, of up to 64 leads, values wider
    than 16 bits (an ``int32`` Recording) at their width (the lossless
    container version of ``ecgtool pack --lossless``); ``lp``, ``hp`` and
    ``container_version`` are not used, ``zero`` and ``level`` must be
    None. ``unpack_recording`` gives the samples back bit for bit.
threads : int, optional
    Threads that pack the records (the filter over the whole recording
    runs on one): None or 0, the cores this process may use (at most 16);
    1 packs on the calling thread alone. The bytes are the same for any.

Returns
-------
PackedRecording
)");
    m.def(
        "unpack_recording",
        &unpack_any, py::arg("packed"), py::kw_only(), py::arg("threads") = py::none(),
        R"(unpack_recording(packed, *, threads=None)
--

Restores a packed recording as ``ecgtool unpack`` does.

Parameters
----------
packed : PackedRecording or bytes-like
    A container (``pack_recording``, ``read_packed`` or a file's bytes).
threads : int, optional
    Threads that check and restore the records: None or 0, the cores this
    process may use (at most 16); 1 restores on the calling thread alone.
    The samples are the same for any.

Returns
-------
Recording
    The restored samples of the real leads, with the source's header; of
    values wider than 16 bits, those values (``int32``) with their own
    calibration, as ``read`` gives them for the record packed.
)");
    m.def(
        "read_packed",
        [](const py::object& path, const py::object& threads) {
            // Both arguments are converted before read_packed_bytes gives up the GIL, so a bad
            // path or thread count is refused without touching the file.
            return read_packed_bytes(path_text(path, "path"), threads_arg(threads));
        },
        py::arg("path"), py::kw_only(), py::arg("threads") = py::none(),
        R"(read_packed(path, *, threads=None)
--

Reads a container file written by ``ecgtool pack`` or ``PackedRecording.write``,
each record checked and decoded on ``threads`` threads (None or 0: the cores
this process may use, at most 16).)");
}

} // namespace ecgdsp::python
