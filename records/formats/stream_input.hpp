// Inputs read from a stream ("-", /dev/stdin, /dev/fd/N): a stream has no
// name to tell its format by, so its first bytes tell it. A WFDB record is
// a header and a signal file and cannot come as one stream.
#pragma once

#include <string>

namespace ecgtool {

enum class StreamContent { edf, bdf, container, other };

// True when path names a stream input (see stream_descriptor).
bool is_stream_input(const std::string& path);

// What the stream (or file) holds, by its first bytes.
StreamContent stream_content(const std::string& path);

// Error for a stream input that holds no EDF/BDF file, naming what it
// holds and what to do instead.
[[noreturn]] void refuse_stream_input(const std::string& path, StreamContent content);

} // namespace ecgtool
