// The signal formats of WFDB signal files, one entry each: how many bits a
// sample holds and how samples are laid out in bytes (or coded as FLAC).
// The readers and the header parser find a format only through this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ecgtool {

struct WfdbSignalFormat {
    int code;               // the header's format number, e.g. 212
    int bits;               // bits of a stored sample (the default ADC resolution)
    unsigned group_samples; // samples coded together in one group of bytes
    unsigned group_bytes;   // the bytes of a whole group
    // Bytes that the first k samples of a group take when the file ends
    // within the group (k < group_samples).
    std::uint8_t partial_bytes[4];
    // Decodes n samples from the start of a group: p holds
    // wfdb_sample_bytes(format, n) bytes. nullptr for FLAC.
    void (*decode)(const std::uint8_t* p, std::size_t n, std::int32_t* out);
    // Format 8: each byte is the difference from the signal's previous
    // sample (the first from the header's initial value).
    bool differences = false;
    // The signal file is a FLAC stream, one FLAC channel per signal.
    bool flac = false;

    // The value that marks a missing sample: the most negative one (none
    // for first differences).
    bool has_invalid() const { return !differences; }
    std::int32_t invalid() const { return static_cast<std::int32_t>(-(std::int64_t{1} << (bits - 1))); }
};

// The entry of format `code`, or nullptr when it is not read.
const WfdbSignalFormat* find_wfdb_signal_format(int code);
bool wfdb_flac_format(int code);

// "formats 8, 16, ... and 524 are read": the formats of the table, for
// messages.
std::string wfdb_signal_formats_read();

// Bytes of n samples from a group start; samples that `bytes` bytes hold.
std::uint64_t wfdb_sample_bytes(const WfdbSignalFormat& f, std::uint64_t n);
std::uint64_t wfdb_samples_in(const WfdbSignalFormat& f, std::uint64_t bytes);

// Limit of a signal's samples per frame.
constexpr int kMaxSamplesPerFrame = 4096;

} // namespace ecgtool
