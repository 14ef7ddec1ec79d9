// PackedRecording: the bytes of ecgtool's container file, made as
// ecgtool pack makes them and restored as ecgtool unpack restores them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "records/base/file_io.hpp"
#include "records/formats/container.hpp"
#include "recording_object.hpp"

namespace ecgdsp::python {

// A packed recording: the bytes of ecgtool's container file.
struct Packed {
    ecgtool::Bytes bytes;
    std::string origin = "packed recording";
    std::uint64_t frames = 0; // of every record, counted when the body was checked

    ecgtool::Container header() const {
        const ecgtool::MemorySource source(bytes.data(), bytes.size());
        return ecgtool::ContainerReader(source, origin).header();
    }
};

} // namespace ecgdsp::python

ECGDSP_CONSTRUCTED_ONLY(ecgdsp::python::Packed)

namespace ecgdsp::python {

// The frames of the container's records, each read and checked (on
// `threads` threads) and none kept: Error for a damaged, truncated or
// oversized body.
std::uint64_t checked_frames(const ecgtool::Bytes& bytes, const std::string& origin, std::size_t threads = 1);

// The container file at path, its header and records checked on `threads`
// threads (OSError naming it).
Packed read_packed_bytes(const std::string& path, std::size_t threads = 1);
// Whether the file at path begins as a container does.
bool is_container(const std::string& path);
// The threads of a `threads` argument: None or 0, the cores this process
// may use (at most 16, as ecgtool's -j 0); otherwise that many.
std::size_t threads_arg(const py::object& threads);
// Every record restored on `threads` threads: the recording as ecgtool
// unpack writes it.
Recording unpack_packed(const Packed& p, std::size_t threads = 1);
// Frames [first, end) of the container file at path (to its end where end
// is past it), as unpack_packed would restore them: only the records
// holding them are read (OSError naming the path for a damaged one).
Recording read_packed_frames(const std::string& path, long long first, long long end, bool quiet);

// PackedRecording, pack_recording, unpack_recording and read_packed.
void register_packed_recording(py::module_& m);

} // namespace ecgdsp::python
