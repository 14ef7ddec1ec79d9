// WFDB records (PhysioNet): the text header NAME.hea and its signal files in
// format 16 (little-endian 16-bit) or 212 (two 12-bit samples in 3 bytes).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.hpp"
#include "recording.hpp"

namespace ecgtool {

struct WfdbSignal {
    std::string file;   // signal file, relative to the header's directory
    int format = 0;     // 16 or 212
    long long offset = 0; // bytes before the first sample
    ChannelInfo info;
    int init_value = 0;
    bool has_checksum = false;
    int checksum = 0;   // 16-bit sum of the signal's samples
};

struct WfdbHeader {
    std::string record;
    int rate = 0;
    bool frames_known = false; // the record line gives the length
    long long frames = 0;
    std::vector<WfdbSignal> signals;
    std::vector<std::string> comments; // comment lines without the leading '#'
};

// Limits of what the reader accepts (beyond them the header is rejected).
constexpr int kMaxSignals = 64;
constexpr int kMaxRate = 1000000;

// Parses a header; Error "<origin>: line N: <problem>" for anything
// malformed or unsupported. Takes any bytes.
WfdbHeader parse_wfdb_header(std::string_view text, const std::string& origin);

// Decodes the signal files named by the header; load(file) returns a file's
// bytes. Checksum mismatches are appended to warnings.
Recording decode_wfdb(const WfdbHeader& header, const std::string& origin,
                      const std::function<Bytes(const std::string&)>& load,
                      std::vector<std::string>* warnings);

// "dir/100" or "dir/100.hea" -> the path without ".hea".
std::string wfdb_record_path(const std::string& path);

// Reads record PATH (PATH.hea and its signal files).
Recording read_wfdb(const std::string& path, std::vector<std::string>* warnings);

// The header text of rec written as one format-16 file named file_name.
std::string wfdb_header_text(const Recording& rec, const std::string& record_name,
                             const std::string& file_name);
// The format-16 signal bytes of rec.
Bytes wfdb_format16(const Recording& rec);

// Writes rec as record PATH: PATH.dat (format 16), then PATH.hea, each
// atomically. Returns the two file names written.
std::vector<std::string> write_wfdb(const std::string& path, const Recording& rec);

} // namespace ecgtool
