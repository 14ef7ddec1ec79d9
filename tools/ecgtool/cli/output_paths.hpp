// Output paths checked before a command starts: every output option of the
// command (a file, or a recording in its output format) must name something
// that can be written,
// so that a mistyped path fails at once, not after the processing.
#pragma once

#include "cli/options.hpp"

namespace ecgtool {

// Error "<path>: <problem>" for the first output of a that must not or
// cannot be written (check_output_path of file_io.hpp), an invalid WFDB
// record name, or an EDF name for WFDB output.
void check_output_paths(const Args& a);

// True when an output of a names standard output.
bool writes_standard_output(const Args& a);

} // namespace ecgtool
