// The reference data of tests/data (support/reference_file.hpp): the stored
// format, frozen by the wavelet transform of a committed input at many
// lengths and by packed and restored record blocks, and the filter outputs.
// Each entry is a key and the bytes it stands for, written as full values
// when short and as an FNV-1a hash when long. The tests compare what the
// library computes now with the committed files; the generator (make_pins)
// writes the files from the same computation.
#pragma once

#include <string>
#include <vector>

#include "support/reference_file.hpp"

namespace ecgdsp::pins {

using Lines = testing::ReferenceEntries;

// The files, in tests/data.
constexpr char kInputFile[] = "wavelet_input.txt";
constexpr testing::ReferenceFile kWaveletFile{
    "wavelet_pins.txt", " = ",
    "Wavelet transform (4 levels) of the first n values of wavelet_input.txt.\n"
    "Written by ecgdsp_make_pins; see README.md."};
constexpr testing::ReferenceFile kRecordFile{
    "record_pins.txt", " = ",
    "Packed and restored record blocks made from wavelet_input.txt.\n"
    "Written by ecgdsp_make_pins; see README.md."};
constexpr testing::ReferenceFile kRealRecordFile{
    "record_pins_real.txt", " = ",
    "Packed and restored record blocks of records 100 and test01_00s.\n"
    "Written by ecgdsp_make_pins; see README.md."};
constexpr testing::ReferenceFile kFilterSyntheticFile{"filter_synthetic.txt", " ", ""};
constexpr testing::ReferenceFile kFilterRecordFile{"filter_records.txt", " ", ""};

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

// FIdAll and SetData outputs (filter_lines.cpp): on synthetic signals, and
// on records 100 and test01_00s (needs the shared data).
Lines filter_synthetic_lines();
Lines filter_record_lines();

} // namespace ecgdsp::pins
