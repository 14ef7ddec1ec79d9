#include <cstdio>

#include "base/error.hpp"
#include "cli/command_line.hpp"
#include "cli/option_list.hpp"
#include "cli/output_paths.hpp"
#include "cli/line_requests.hpp"
#include "commands/commands.hpp"
#include "ecgdsp/ecgdsp.h"

namespace ecgtool {

namespace {

const char* const kInputText = R"(input (REC)
  a WFDB record (path without or with .hea; signal formats 16 and 212), an EDF,
  EDF+, BDF or BDF+ file (NAME.edf, NAME.bdf; signals at another rate than the
  chosen leads are skipped), or with --raw a file of interleaved little-endian
  16-bit samples (--channels, --rate)
)";

const char* const kClosing = R"(ecgtool --version prints the version of ecgtool and of the ecgdsp library

exit status: 0 done, 1 bad input or failure (one line on stderr), 2 bad command line
)";

int print_help(const Args&);
int print_version(const Args&);

// Each command's line parsed into its requests (aggregates, their members in
// declaration order, evaluated in that order): the usage errors that need no
// input first.
FilterJob filter_job(const Args& a) {
    const LineRequests r(a);
    r.require_output_or_plot();
    return {r.input_request(), r.filter_request(), r.output_request(opt::output_record), r.plot_request(),
            r.show_progress()};
}

StreamJob stream_job(const Args& a) {
    const LineRequests r(a);
    r.require_output_or_plot();
    return {r.input_request(), r.stream_request(), r.output_request(opt::output_record), r.plot_request(),
            r.show_progress()};
}

PackJob pack_job(const Args& a) {
    const LineRequests r(a);
    if (a.text(opt::output_file).empty()) throw UsageError("pack needs -o FILE");
    return {r.input_request(), r.pack_request(), a.text(opt::output_file), r.show_progress()};
}

UnpackJob unpack_job(const Args& a) {
    const LineRequests r(a);
    r.require_output("OUT");
    return {a.positional().at(0), r.output_request(opt::output_record), r.show_progress()};
}

RoundTripJob roundtrip_job(const Args& a) {
    const LineRequests r(a);
    return {r.input_request(), r.pack_request(), r.plot_request(), r.show_progress()};
}

DemoJob demo_job(const Args& a) {
    const LineRequests r(a);
    SynthOptions synth;
    synth.seconds = a.number(opt::time);
    synth.heart_rate = a.number(opt::heart_rate);
    synth.seed = static_cast<std::uint64_t>(a.integer(opt::seed));
    return {synth, r.filter_request(), r.pack_request(), r.output_request(opt::save), r.plot_request(),
            r.show_progress()};
}

ConvertJob convert_job(const Args& a) {
    const LineRequests r(a);
    r.require_output("OUT");
    return {r.input_request(), r.output_request(opt::output_record)};
}

// A command run from its line: Args parsed into the command's requests.
template <auto parse, auto run>
int parsed(const Args& a) {
    return run(parse(a));
}

using namespace opt;

using Options = std::vector<const OptionSpec*>;

Options with(std::initializer_list<Options> parts) {
    Options out;
    for (const Options& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The options of every command that reads a recording or plots one.
const Options kInput = {&leads, &raw, &channels, &rate, &gain};
const Options kPlot = {&plot, &from, &duration};
// The options of every command that writes a recording.
const Options kOutput = {&output_record, &format, &wfdb_format};

const std::vector<CommandSpec> kTable = {
    {"filter", "REC -o OUT", "whole-record filtering (FIdAll) of a recording", 1,
     with({kInput, kOutput, {&lp, &hp, &length, &zero, &no_hp}, kPlot, {&quiet}}), parsed<filter_job, run_filter>,
     "-o or --plot (or both) is needed."},
    {"stream", "REC -o OUT", "streaming filtering: SetUpFilters, then SetData per block", 1,
     with({kInput, kOutput, {&lp, &hp, &length, &zero, &no_lp, &no_hp, &block, &mode}, kPlot, {&quiet}}),
     parsed<stream_job, run_stream>,
     "-o or --plot (or both) is needed. The first block primes the filters with 8 x taps samples "
     "(taps = rate x --length); the stream starts after them and is not delay-compensated."},
    {"pack", "REC -o FILE", "records of --seconds each, packed (CompressEcgPackets)", 1,
     with({kInput, {&output_file, &lp, &hp, &zero, &seconds, &container_version, &level, &quiet}}),
     parsed<pack_job, run_pack>},
    {"unpack", "FILE -o OUT", "restores a packed file (DeCompressEcgPackets)", 1, with({kOutput, {&quiet}}),
     parsed<unpack_job, run_unpack>},
    {"roundtrip", "REC", "pack and unpack in memory; PRD, PRDN and compression ratio", 1,
     with({kInput, {&lp, &hp, &zero, &seconds, &container_version, &level}, kPlot, {&quiet}}),
     parsed<roundtrip_job, run_roundtrip>},
    {"demo", "", "synthetic 8-lead ECG through streaming filtering, whole-record filtering and the compression "
                 "round trip; writes a plot",
     0,
     {&time, &heart_rate, &seed, &seconds, &lp, &hp, &save, &format, &wfdb_format, &plot_demo, &from, &duration,
      &quiet},
     parsed<demo_job, run_demo>},
    {"convert", "REC -o OUT", "the recording in another format (--format, --wfdb-format) or with other leads", 1,
     with({kInput, kOutput, {&quiet}}), parsed<convert_job, run_convert>, "The samples are written as read.\n"},
    {"--help", "", "lists the commands and options", 0, {}, print_help},
    {"--version", "", "prints the version of ecgtool and of the ecgdsp library", 0, {}, print_version},
};

int print_help(const Args&) {
    std::fputs(general_help(kTable, kInputText, kClosing).c_str(), stdout);
    return 0;
}

int print_version(const Args&) {
    // ecgtool is built with the library; both carry the project version.
    std::printf("ecgtool %s (ecgdsp library %d.%d.%d)\n", ECGDSP_VERSION_STRING, ECGDSP_VERSION_MAJOR,
                ECGDSP_VERSION_MINOR, ECGDSP_VERSION_PATCH);
    return 0;
}

} // namespace

const std::vector<CommandSpec>& command_table() { return kTable; }

int run_command_line(int argc, const char* const* argv) {
    const Args a = Args::parse(argc, argv, kTable);
    if (a.help()) {
        std::fputs(command_help(a.command()).c_str(), stdout);
        return 0;
    }
    check_output_paths(a);
    return a.command().handler(a);
}

} // namespace ecgtool
