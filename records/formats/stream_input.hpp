// Inputs read from a stream ("-", /dev/stdin, /dev/fd/N): a stream has no
// name to tell its format by, so its first bytes tell it (see the format
// table). A WFDB record is a header and a signal file and cannot come as
// one stream.
#pragma once

#include <string>

namespace ecgtool {

// True when path names a stream input (see stream_descriptor).
bool is_stream_input(const std::string& path);

} // namespace ecgtool
