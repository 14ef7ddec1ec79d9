// The recording a command writes (-o, --save): its format from --format,
// the name's .edf/.bdf extension or the input's format.
#pragma once

#include <string>

#include "cli/options.hpp"
#include "formats/format_table.hpp"

namespace ecgtool {

// --format if given; else .edf/.bdf of out_path; else the format of the
// command's input recording (WFDB for --raw input, a packed file or none).
OutputChoice output_choice(const Args& a, const std::string& out_path);

// rec added to a command's outputs as output_choice says (written when
// they are committed); the writers' notes go to standard error. Returns the
// names written.
std::string add_saved_recording(OutputSet& out, const Args& a, const std::string& out_path, const Recording& rec);

} // namespace ecgtool
