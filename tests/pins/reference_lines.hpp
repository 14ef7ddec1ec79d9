// The reference data that freezes the stored format: the wavelet transform
// of a committed input at many lengths, and packed and restored record
// blocks. Each entry is a key and the bytes it stands for, written as full
// values when short and as an FNV-1a hash when long. The test compares what
// the library computes now with the committed files; the generator
// (make_pins) writes the files from the same computation.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ecgdsp::pins {

using Lines = std::vector<std::pair<std::string, std::string>>;  // key, encoded bytes

// Files of the reference data, in tests/data.
constexpr char kInputFile[] = "wavelet_input.txt";
constexpr char kWaveletFile[] = "wavelet_pins.txt";
constexpr char kRecordFile[] = "record_pins.txt";
constexpr char kRealRecordFile[] = "record_pins_real.txt";

// The committed input's values, from a fixed integer formula.
std::vector<short> make_input();

// Whitespace-separated values; empty when the file cannot be read.
std::vector<short> read_input(const std::string& path);
void write_input(const std::string& path, const std::vector<short>& input);

// Decomposition (four levels), its reconstruction, and the reconstruction
// of the input taken as coefficients, for lengths 0 .. 70 and some long ones.
Lines wavelet_lines(const std::vector<short>& input);

// Records built from the input: packed (marked as filtered, unmarked with
// and without zero levels) and restored again, at the packing's edge-case
// sizes; and blocks restored as they come, at sizes not produced by packing.
Lines record_lines(const std::vector<short>& input);

// The same for record 100 and test01_00s of the shared data. Needs them.
Lines real_record_lines();

// Lines as "key = encoding", with the header lines "# ..." first.
void write_lines(const std::string& path, const std::string& header, const Lines& lines);
// The lines of such a file, comments skipped; empty when it cannot be read.
Lines read_lines(const std::string& path);

} // namespace ecgdsp::pins
