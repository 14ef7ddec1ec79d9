// Recordings in and out in the formats ecgtool reads and writes: WFDB
// records (format 16 or 212 signal files) and EDF+/BDF+ files, chosen by
// name or by the file's extension.
#pragma once

#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "model/recording.hpp"

namespace ecgtool {

enum class RecordingFormat { wfdb, edf, bdf };

struct OutputChoice {
    RecordingFormat format = RecordingFormat::wfdb;
    int wfdb_format = 16; // signal file format of WFDB output: 16 or 212
};

// "wfdb", "edf" or "bdf"; UsageError otherwise.
RecordingFormat parse_recording_format(const std::string& name);
const char* format_name(RecordingFormat f);

// The format a path names by its extension (".edf", ".bdf", any case), or
// fallback.
RecordingFormat format_of_path(const std::string& path, RecordingFormat fallback);

// The file or record written for an output path in format f: an EDF/BDF
// path gets its extension when it lacks one ("out" -> "out.edf"); a WFDB
// path is the record "PATH" (PATH.hea and PATH.dat).
std::string output_path_for(const std::string& path, RecordingFormat f);

// Checks before any work that the output can be written: the record name
// and both files of a WFDB record, or the EDF file.
void check_recording_output(const std::string& path, const OutputChoice& choice);

// Reads a WFDB record or an EDF/BDF file (by its extension) with the leads
// of wanted (names or 0-based indices; empty: all); warnings and notes of
// the readers go to messages.
Recording read_recording(const std::string& path, const std::string& wanted, std::vector<std::string>* messages);

// Adds rec to out in the chosen format; returns the names written
// ("PATH.hea, PATH.dat" or "PATH.edf"). What the format cannot hold (for
// WFDB the annotations) goes to notes.
std::string add_recording(OutputSet& out, const std::string& path, const Recording& rec, const OutputChoice& choice,
                          std::vector<std::string>* notes);
// The same written at once, all or nothing.
std::string write_recording(const std::string& path, const Recording& rec, const OutputChoice& choice,
                            std::vector<std::string>* notes);

} // namespace ecgtool
