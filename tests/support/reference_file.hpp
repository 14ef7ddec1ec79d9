// Committed reference data (tests/data): a file of "# " comment lines, then
// one entry per line, a key, a separator and the encoded value. The tests
// compute every entry again and compare; ecgdsp_make_pins (tests/pins)
// writes the files from the same computation, the one way to regenerate
// them (tests/data/README.md).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ecgdsp::testing {

using ReferenceEntries = std::vector<std::pair<std::string, std::string>>;  // key, value

struct ReferenceFile {
    const char* name;       // in tests/data
    const char* separator;  // between key and value
    const char* header;     // comment lines at the top, "" for none
};

// The FNV-1a 64-bit hash of the bytes as 16 hex digits: the stored form of
// long entries.
std::string fnv1a64_hex(const unsigned char* p, std::size_t n);
// 16-bit samples as little-endian bytes, the order in which they are hashed.
std::vector<unsigned char> le16_bytes(const std::vector<short>& v);

// The committed file's path (tests/data/NAME).
std::string reference_path(const char* name);

// The entries of the file in dir; empty when it cannot be read.
ReferenceEntries read_reference(const std::string& dir, const ReferenceFile& file);
// Writes the file into dir (throws std::runtime_error when it cannot).
void write_reference(const std::string& dir, const ReferenceFile& file, const ReferenceEntries& entries);

// In a test: every committed entry of the file is computed again and equal,
// none is missing, none is new.
void expect_reference(const ReferenceFile& file, const ReferenceEntries& now);

} // namespace ecgdsp::testing
