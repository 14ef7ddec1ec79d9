// The recording a command writes (-o, --save): its format from --format,
// the name's .edf/.bdf extension or the input's format, and the notes of
// what the format could not hold.
#pragma once

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "formats/recording_io.hpp"
#include "model/recording.hpp"

namespace ecgtool {

// --format if given; else .edf/.bdf of out_path; else the format of the
// command's input recording (WFDB for --raw input, a packed file or none).
OutputChoice output_choice(const Args& a, const std::string& out_path);

// Writes rec to out_path as output_choice says; the readers' and writers'
// notes go to standard error. Returns the names written.
std::string save_recording(const Args& a, const std::string& out_path, const Recording& rec);

// The same added to a command's outputs (written when they are committed).
std::string add_saved_recording(OutputSet& out, const Args& a, const std::string& out_path, const Recording& rec);

// "ecgtool: note: ..." lines on standard error.
void print_notes(const std::vector<std::string>& notes);

} // namespace ecgtool
