// EDF, EDF+, BDF and BDF+ recordings, read and written through EDFlib.
//
// Reading keeps the signals sampled at the rate of the chosen leads (others,
// such as a slow respiration channel, are skipped with a note) and converts
// each with its physical and digital ranges to 16-bit samples at a stated
// gain in units per mV. Writing produces EDF+ or BDF+ in data records of one
// second; the header's start time, the EDF+ identification fields (kept as
// "<field>: value" comment lines) and the annotations are carried over; a
// start not known is written, and read, as EDF's anonymous 01.01.1985
// 00:00:00.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "model/recording.hpp"

namespace ecgtool {

enum class EdfType { edf, bdf };

// Reads the file; wanted chooses leads by label or 0-based index among the
// file's ordinary signals, as select_leads does (empty: every signal at the
// first signal's rate). What was converted or skipped goes to notes. Error
// "<path>: <problem>" for a file EDFlib refuses or that the tool cannot
// hold. progress, when given, is called with the fraction read after each
// signal.
Recording read_edf(const std::string& path, const std::string& wanted, std::vector<std::string>* notes,
                   const std::function<void(double)>& progress = {});

// Adds rec to out as an EDF+ (or BDF+) file. A recording whose length
// is not a whole number of seconds is padded to the last data record with
// its last frame, and an annotation "Recording ends" marks the true end
// (read_edf cuts the padding off again). What the format could not hold
// goes to notes.
void add_edf(OutputSet& out, const std::string& path, const Recording& rec, EdfType type,
             std::vector<std::string>* notes);
// The same written at once, all or nothing.
void write_edf(const std::string& path, const Recording& rec, EdfType type, std::vector<std::string>* notes);

// The annotation text that marks the end of a padded recording.
constexpr const char* kEdfEndMark = "Recording ends";

} // namespace ecgtool
