/*
 * Goes through the chosen command's options and passes each path meant for output to
 * check_output_path, skipping options that write nothing or have no path.
 */
#include "output_paths.hpp"

#include "file_io.hpp"
#include "wfdb.hpp"

namespace ecgtool {

void check_output_paths(const Args& a) {
    for (const OptionSpec* o : a.command().options) {
        if (o->output == OutputKind::None) continue;
        const std::string path = a.text(*o);
        if (path.empty()) continue;
        if (o->output == OutputKind::WfdbRecord) {
            wfdb_record_name(path);
            const std::string base = wfdb_record_path(path);
            // One record path stands for two files, so both are checked.
            check_output_path(base + ".dat");
            check_output_path(base + ".hea");
        } else {
            check_output_path(path);
        }
    }
}

} // namespace ecgtool
