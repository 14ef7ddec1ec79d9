/*
 * Walks the command's option table to find each output the line names. One function rejects a
 * target that cannot be written or a stream claimed twice, and is meant to run before the work;
 * the other tells whether descriptor 1 is among the targets.
 */
#include "cli/output_paths.hpp"

#include <algorithm>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/base/standard_streams.hpp"
#include "cli/line_requests.hpp"

namespace ecgtool {

void check_output_paths(const Args& a) {
    std::vector<int> streams;
    for (const OptionSpec* o : a.command().options) {
        if (o->output == OutputKind::None) continue;
        const std::string path = a.text(*o);
        if (path.empty()) continue;
        // One descriptor takes one output.
        if (const auto fd = stream_descriptor(path, 1)) {
            // The descriptor numbers are compared, not the paths, so two spellings of one stream
            // count as the same output.
            if (std::find(streams.begin(), streams.end(), *fd) != streams.end()) {
                throw Error(path + ": named twice as an output");
            }
            streams.push_back(*fd);
        }
        if (o->output == OutputKind::Recording) {
            check_recording_output(path, output_choice(a, path));
        } else {
            check_output_path(path);
        }
    }
}

bool writes_standard_output(const Args& a) {
    for (const OptionSpec* o : a.command().options) {
        if (o->output != OutputKind::None && stream_descriptor(a.text(*o), 1) == 1) return true;
    }
    return false;
}

} // namespace ecgtool
