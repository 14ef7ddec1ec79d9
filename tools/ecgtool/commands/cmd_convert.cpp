// convert: a recording written in another format (WFDB, EDF+, BDF+) or with
// other leads, its samples unchanged.
#include "cli/input.hpp"
#include "cli/option_list.hpp"
#include "cli/output_recording.hpp"
#include "commands/commands.hpp"
#include "commands/report.hpp"

namespace ecgtool {

int run_convert(const Args& a) {
    const std::string out_path = a.text(opt::output_record);
    if (out_path.empty()) throw UsageError("convert needs -o OUT");
    OutputSet outputs;
    const Recording rec = load_input(a);
    const std::string written = add_saved_recording(outputs, a, out_path, rec);
    outputs.commit();
    say("convert   " + rec.name + ": " + std::to_string(rec.frames()) + " frames of " + lead_names(rec) + " at " +
        std::to_string(rec.rate) + " Hz -> " + written);
    return 0;
}

} // namespace ecgtool
