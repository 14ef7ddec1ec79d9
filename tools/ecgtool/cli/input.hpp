// The input recording of a command: a WFDB record, an EDF/BDF file or
// --raw samples, with the leads chosen by --leads. Reader warnings and notes
// go to standard error whatever --quiet says.
#pragma once

#include "cli/options.hpp"
#include "formats/format_table.hpp"

namespace ecgtool {

// The input that a's positional argument and input options name.
InputRequest input_request(const Args& a);

Recording load_input(const Args& a);

// The same input read block by block (stream): WFDB records and raw
// samples in bounded pieces, EDF/BDF whole.
FrameInput open_stream_input(const Args& a);

} // namespace ecgtool
