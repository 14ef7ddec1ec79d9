// The report lines that commands print on standard output once their work
// is done and their outputs are written. They say what was run: a stage
// that was left out is not given a figure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_lines.hpp"
#include "records/host/host.hpp"
#include "records/host/round_trip.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// A report line (text reports only).
void say(const std::string& line);

// A JSON record object (json_lines.hpp) with the fields every command
// gives: "input" (the path; null when empty), "record" (the recording's
// name), "outputs" (the files written), "frames", "leads" (their names),
// "rate" (Hz) and "duration" (s).
Json record_json(const std::string& input, const Recording& rec, std::size_t frames,
                 const std::vector<std::string>& outputs);

// v with `digits` decimals; "n/a" for NaN.
std::string fixed(double v, int digits);
// "1 record", "2 records".
std::string count(std::size_t n, const std::string& noun);
// Seconds of `frames` at `rate`, without trailing zeros ("8", "1.25").
std::string seconds_text(std::size_t frames, int rate);
std::string lead_names(const Recording& rec);
std::string zero_text(const std::vector<double>& z);

// The stages FIdAll ran: "LP 40 Hz, HP 0.5 Hz, FIR 0.2 s, zero levels 0,0"
// or "no low-pass", "no baseline stage".
std::string filter_text(const FilterParams& p);
// The same as JSON: "lp", "hp", "length" (null without a low-pass),
// "baseline" and "zero" (null without the baseline stage).
Json filter_json(const FilterParams& p);
// SetUpFilters' arguments and which stages SetData ran.
std::string stream_text(const StreamParams& p);
// The compressor's parameters.
std::string compressor_text(const PackParams& p, int channels);
// "1 record of 8 s", "3 records of 10 s", "3 records of 10 s, the last 5 s".
std::string records_text(const std::vector<std::uint32_t>& lengths, int rate, double seconds);

// The quality table of a round trip (per lead when `per_lead`) and its
// overall line.
std::vector<std::string> quality_lines(const Recording& rec, const RoundTrip& t, bool per_lead);
// The container's size and its ratios against the real leads, the input
// and eight channels: "147567 bytes (container version 3, zstd level 6):
// 17.62:1 against the 2 real leads at 16 bits, ...".
std::string container_text(const CompressionFigures& z);
// The compressor's ratio and the container's (container_text).
std::string ratio_line(const RoundTrip& t);

// The JSON of the same: "prd", "prdn" (%), "max_error" (ADC units),
// "max_error_uv" (null unless every lead is calibrated) and per lead
// "lead_quality"; PRD and PRDN of a flat lead are null.
void add_quality_json(Json& o, const Recording& rec, const std::vector<ErrorSums>& leads, const ErrorSums& all);
// "bytes_in" (the leads at 16 bits), "bytes_out" (the packed file),
// "ratio" (in / out), "record_bytes" (the 8-channel records),
// "packed_bytes" (their packed blocks), "packed_ratio", "input_bytes" and
// "input_ratio" (the input's files against the packed file; null without
// an input file), "eight_ratio" (the 8-channel records against the packed
// file), "container_version" and "level" (null for version 2).
void add_ratio_json(Json& o, const CompressionFigures& z);

// The end of a round trip's report: the ratio line and the plot's line (if
// any), then the record object o with the round trip's record count, sizes
// and quality added.
void report_round_trip(Json o, const Recording& rec, const RoundTrip& t, const std::string& plot_line);

} // namespace ecgtool
