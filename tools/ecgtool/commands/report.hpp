// The report lines that commands print on standard output once their work
// is done and their outputs are written. They say what was run: a stage
// that was left out is not given a figure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/round_trip.hpp"
#include "model/recording.hpp"

namespace ecgtool {

void say(const std::string& line);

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

} // namespace ecgtool
