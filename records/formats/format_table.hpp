// The formats ecgtool reads and writes, one handler each behind one list
// (format_table.cpp): WFDB records, EDF+/BDF+ files, raw samples and the
// packed container. Commands reach a format only through the functions
// below, which choose the handler by the request, the name (--format), the
// file's extension or a stream's first bytes, always by going through the
// list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/formats/format_handler.hpp"

namespace ecgtool {

// Every format, in the order lookups try them.
const std::vector<const FormatHandler*>& format_table();

// The written format that --format NAME names; UsageError otherwise.
const FormatHandler& format_named(const std::string& name);

// A field of every format that has it (field gives nullptr for one that
// has not), in the list's order, each in quote, joined by sep and the last
// by last_sep: the options, ", " and " or " give "wfdb, edf or bdf".
std::string join_formats(const char* (*field)(const FormatHandler&), const char* sep, const char* last_sep = nullptr,
                         const char* quote = "");

// The format a path names by its extension, or fallback.
const FormatHandler& format_of_path(const std::string& path, const FormatHandler& fallback);

// The format whose first bytes these are; nullptr when none.
const FormatHandler* format_of_bytes(const unsigned char* head, std::size_t size);

// The format of a file or stream by its first bytes; nullptr when none.
const FormatHandler* format_of_content(const std::string& path);

// The format of an input path: its extension, or a stream's first bytes
// (a format read from streams); else fallback.
const FormatHandler& format_of_input(const std::string& path, const FormatHandler& fallback);

// The format that reads an input: --raw, else the extension (a stream's
// first bytes), else a WFDB record. Error for a stream that no format
// reads.
const FormatHandler& input_format(const InputRequest& request);

// The file or record written for an output path in format f: an EDF/BDF
// path gets its extension when it lacks one ("out" -> "out.edf"); a WFDB
// path is the record "PATH" (PATH.hea and PATH.dat); a stream is itself.
std::string output_path_for(const std::string& path, const FormatHandler& f);

// The input recording, whole or block by block (WFDB records and raw
// samples in bounded pieces, EDF/BDF whole).
Recording read_input(const InputRequest& request);
FrameInput open_input(const InputRequest& request);

// What info says of an input; a packed file is told by its first bytes.
InputSummary input_summary(const InputRequest& request);

// The bytes an input reads: a WFDB record's header and signal files, else
// the file.
std::uint64_t input_bytes(const InputRequest& request);

// Checks before any work that the output can be written: the record name
// and both files of a WFDB record, or the EDF file.
void check_recording_output(const std::string& path, const OutputChoice& choice);

// The writer of a recording that header describes (its channels, rate,
// start and annotations; no samples) in the chosen format. expected_frames:
// the frames to come, exact where known, else at least as many as will come
// (EDF+ sizes its annotation signal by them). Error, before anything is
// written, for what the format cannot hold.
std::unique_ptr<RecordingSink> open_recording_sink(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                                   const Recording& header, std::size_t expected_frames);
// rec added to out whole (a recording of annotations only too, in a format
// that holds one); returns the names written.
std::string add_recording(OutputSet& out, const std::string& path, const Recording& rec, const OutputChoice& choice);

// A packed container, read and written.
std::unique_ptr<PackedInput> open_packed_input(const std::string& path);
std::unique_ptr<PackedSink> open_packed_sink(OutputSet& out, const std::string& path);

} // namespace ecgtool
