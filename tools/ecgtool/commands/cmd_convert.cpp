// convert: a recording written in another format (WFDB, EDF+, BDF+) or with
// other leads, its samples unchanged.
#include "commands/commands.hpp"
#include "commands/frame_of.hpp"
#include "commands/report.hpp"
#include "records/base/error.hpp"

namespace ecgtool {

// Reads the whole recording, cuts it to the asked frames if there are any, and hands it to the
// writer; the report follows once the outputs are committed.
int run_convert(const ConvertJob& job) {
    OutputSet outputs;
    InputRequest input = job.input;
    input.annotations_only = true; // a file of annotations alone converts to another
    Recording rec = read_input(input);
    // This comes before any conversion of the limits, because a recording without signals has no
    // frames to measure them against.
    if (rec.annotations_only() && (!job.from.empty() || !job.to.empty())) {
        throw Error(job.input.path + ": annotations only, no signals: --from and --to cut frames");
    }
    if (!job.from.empty() || !job.to.empty()) {
        // The exact rate is preferred where the recording has one; the limits are then turned into
        // frames with the same rate, so they can be compared with each other.
        const double rate = rec.exact_rate > 0 ? rec.exact_rate : static_cast<double>(rec.rate);
        const long long first = job.from.empty() ? 0 : frame_of(job.from, rate, "from");
        const long long end = job.to.empty() ? static_cast<long long>(rec.frames()) : frame_of(job.to, rate, "to");
        if (first >= static_cast<long long>(rec.frames())) {
            throw Error(job.input.path + ": --from lies at or beyond the end (" + std::to_string(rec.frames()) +
                        " frames)");
        }
        // Equal limits are refused too, since they would leave no frames.
        if (end <= first) throw UsageError("--to must lie after --from");
        keep_frames(rec, static_cast<std::size_t>(first), static_cast<std::size_t>(end));
    }
    const std::string written = add_recording(outputs, job.output.path, rec, job.output.choice);
    // Committing before the messages means that a failed write throws here, and no success is
    // reported for it.
    outputs.commit();
    const std::string what = rec.annotations_only()
                                 ? std::to_string(rec.annotations.size()) + " annotations, no signals"
                                 : std::to_string(rec.frames()) + " frames of " + lead_names(rec) + " at " +
                                       std::to_string(rec.rate) + " Hz";
    say("convert   " + rec.name + ": " + what + " -> " + written);
    report_record(record_json(job.input.path, rec, rec.frames(), outputs.targets()));
    return 0;
}

} // namespace ecgtool
