/*
 * Adds up the bytes that an input takes on disk. Raw input and formats other than WFDB are one
 * file; a WFDB record is its header text plus the signal files that the parsed header names.
 */
#include "records/formats/input_size.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/formats/wfdb.hpp"

namespace ecgtool {

std::uint64_t input_bytes(const InputRequest& in) {
    if (in.raw || format_of_input(in.path, RecordingFormat::wfdb) != RecordingFormat::wfdb) {
        return InputFile(in.path).size();
    }
    const std::string base = wfdb_record_path(in.path), hea = base + ".hea";
    const Bytes text = read_file(hea);
    const WfdbHeader h = parse_wfdb_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    const std::size_t slash = base.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    std::uint64_t bytes = text.size();
    std::vector<std::string> files;
    for (const auto& s : h.signals) {
        // Several signals often share one file, which must count once.
        if (std::find(files.begin(), files.end(), s.file) != files.end()) continue;
        files.push_back(s.file);
        // An absolute name stands as it is; others are relative to the header's directory.
        bytes += InputFile(!s.file.empty() && s.file.front() == '/' ? s.file : dir + s.file).size();
    }
    return bytes;
}

} // namespace ecgtool
