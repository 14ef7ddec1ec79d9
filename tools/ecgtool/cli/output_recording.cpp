#include "cli/output_recording.hpp"

#include <cstdio>

#include "cli/option_list.hpp"
#include "formats/edf.hpp"

namespace ecgtool {

OutputChoice output_choice(const Args& a, const std::string& out_path) {
    OutputChoice c;
    c.wfdb_format = a.integer(opt::wfdb_format);
    if (a.given(opt::format)) {
        c.format = parse_recording_format(a.text(opt::format));
        return c;
    }
    RecordingFormat input = RecordingFormat::wfdb;
    if (a.command().positional > 0 && !a.flag(opt::raw) && !a.positional().empty()) {
        input = format_of_path(a.positional().front(), RecordingFormat::wfdb);
    }
    c.format = format_of_path(out_path, input);
    return c;
}

std::string save_recording(const Args& a, const std::string& out_path, const Recording& rec) {
    std::vector<std::string> notes;
    const std::string names = write_recording(out_path, rec, output_choice(a, out_path), &notes);
    print_notes(notes);
    return names;
}

std::string add_saved_recording(OutputSet& out, const Args& a, const std::string& out_path, const Recording& rec) {
    std::vector<std::string> notes;
    const std::string names = add_recording(out, out_path, rec, output_choice(a, out_path), &notes);
    print_notes(notes);
    return names;
}

void print_notes(const std::vector<std::string>& notes) {
    for (const auto& n : notes) std::fprintf(stderr, "ecgtool: note: %s\n", n.c_str());
}

} // namespace ecgtool
