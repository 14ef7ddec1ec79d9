/*
 * Turns a folder into the list of inputs found below it. The whole tree is listed and sorted
 * first, which gives the result its order. Each file is then judged by its first bytes, for packed
 * input, or by its name, while WFDB headers also add the segments they list to a set that is taken
 * out of the result at the end.
 */
#include "records/formats/folder_inputs.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "records/base/error.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/wfdb.hpp"

namespace ecgtool {

namespace {

namespace fs = std::filesystem;

// The files under folder, sorted by their paths.
std::vector<fs::path> files_under(const std::string& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) throw Error(folder + ": cannot list the folder (" + ec.message() + ")");
    std::vector<fs::path> files;
    for (; it != end; it.increment(ec)) {
        if (ec) throw Error(folder + ": cannot list the folder (" + ec.message() + ")");
        // An entry whose type cannot be read gives false and is left out without an Error.
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The segments that a multi-segment header lists, as paths beside it.
void add_segments(const std::string& record, std::set<std::string>& segments) {
    try {
        const WfdbHeader h = read_wfdb_header(record);
        if (!h.multi_segment) return;
        const fs::path dir = fs::path(record).parent_path();
        for (const WfdbSegment& s : h.segments) segments.insert((dir / s.record).string());
    } catch (const Error&) {
        // Not readable: the record itself is an input, and fails as one.
    }
}

} // namespace

std::vector<std::string> inputs_in_folder(const std::string& folder, bool packed) {
    std::vector<std::string> found;
    std::set<std::string> segments;
    for (const fs::path& p : files_under(folder)) {
        const std::string file = p.string();
        if (packed) {
            const FormatHandler* content = format_of_content(file);
            if (content && content->packed_input) found.push_back(file);
            continue;
        }
        const std::string record = wfdb_record_path(file);
        if (record != file) {
            add_segments(record, segments);
            found.push_back(record);
        } else if (&format_of_path(file, unnamed_format()) != &unnamed_format()) {
            // Getting the unnamed format back means that no other format's extension matched.
            found.push_back(file);
        }
    }
    // This waits for the end of the loop because a segment can sort before the header that lists
    // it, as a/1.hea does before a/rec.hea. Paths are matched as exact strings.
    found.erase(std::remove_if(found.begin(), found.end(), [&](const std::string& f) { return segments.count(f) > 0; }),
                found.end());
    return found;
}

} // namespace ecgtool
