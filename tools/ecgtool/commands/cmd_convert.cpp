// convert: a recording written in another format (WFDB, EDF+, BDF+) or with
// other leads, its samples unchanged.
#include "commands/commands.hpp"
#include "commands/report.hpp"

namespace ecgtool {

int run_convert(const ConvertJob& job) {
    OutputSet outputs;
    const Recording rec = read_input(job.input);
    const std::string written = add_recording(outputs, job.output.path, rec, job.output.choice);
    outputs.commit();
    say("convert   " + rec.name + ": " + std::to_string(rec.frames()) + " frames of " + lead_names(rec) + " at " +
        std::to_string(rec.rate) + " Hz -> " + written);
    report_record(record_json(job.input.path, rec, rec.frames(), outputs.targets()));
    return 0;
}

} // namespace ecgtool
