#include "cli/output_paths.hpp"

#include "base/file_io.hpp"
#include "cli/line_requests.hpp"

namespace ecgtool {

void check_output_paths(const Args& a) {
    for (const OptionSpec* o : a.command().options) {
        if (o->output == OutputKind::None) continue;
        const std::string path = a.text(*o);
        if (path.empty()) continue;
        if (o->output == OutputKind::WfdbRecord) {
            check_recording_output(path, output_choice(a, path));
        } else {
            check_output_path(path);
        }
    }
}

} // namespace ecgtool
