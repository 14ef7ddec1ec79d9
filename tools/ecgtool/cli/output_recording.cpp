/*
 * Chooses the format of a written recording, for the path check as well as for the writing, so
 * both agree.
 */
#include "cli/output_recording.hpp"

#include "cli/option_list.hpp"

namespace ecgtool {

OutputChoice output_choice(const Args& a, const std::string& out_path) {
    OutputChoice c;
    // Set before the early return, so it is filled in whichever way the format is chosen.
    c.wfdb_format = a.integer(opt::wfdb_format);
    if (a.given(opt::format)) {
        c.format = parse_recording_format(a.text(opt::format));
        return c;
    }
    RecordingFormat input = RecordingFormat::wfdb;
    // Raw input carries no format to inherit, so WFDB stays the fallback.
    if (a.command().positional > 0 && !a.flag(opt::raw) && !a.positional().empty()) {
        input = format_of_path(a.positional().front(), RecordingFormat::wfdb);
    }
    c.format = format_of_path(out_path, input);
    return c;
}

std::string add_saved_recording(OutputSet& out, const Args& a, const std::string& out_path, const Recording& rec) {
    return add_recording(out, out_path, rec, output_choice(a, out_path));
}

} // namespace ecgtool
