/*
 * Holds the table of commands and runs one command line against it. Args::parse reads argv with
 * kTable, and the row it finds carries a handler. For the working commands that handler is
 * parsed<parse, run>, which turns the Args into a job struct and hands the job to the run
 * function. The job builders take their shared pieces from LineRequests and throw UsageError for
 * combinations they refuse, so a bad line fails before its run function starts. run_command_line
 * also sets up the report, the --quiet sink and the output path checks around the handler.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "commands/json_lines.hpp"
#include "records/base/standard_streams.hpp"

#include "records/base/error.hpp"
#include "records/base/notices.hpp"
#include "records/base/work_pool.hpp"
#include "cli/command_line.hpp"
#include "cli/option_list.hpp"
#include "cli/output_paths.hpp"
#include "cli/several_inputs.hpp"
#include "cli/line_requests.hpp"
#include "commands/commands.hpp"
#include "ecgdsp/ecgdsp.h"

namespace ecgtool {

namespace {

// A raw string: its line breaks and indents reach general_help exactly as typed here.
const char* const kInputText = R"(input (REC)
  a WFDB record (path without or with .hea; every signal format, FLAC too,
  multi-segment records; files only in the header's directory unless
  --allow-outside-files), an EDF,
  EDF+, BDF or BDF+ file (NAME.edf, NAME.bdf; signals at another rate than the
  chosen leads are skipped), or with --raw a file of interleaved little-endian
  16-bit samples (--channels, --rate)

streams
  - is standard input for an EDF/BDF file, a packed file or --raw samples (told
  by their first bytes), and standard output for an EDF/BDF or packed output
  and for --plot; /dev/stdin, /dev/stdout and /dev/fd/N work the same. A WFDB
  record is two files and cannot be a stream. While standard output carries
  data, the report goes to standard error. -- ends the options.

several inputs
  filter, stream, pack, unpack and convert take several inputs, or folders
  (walked with their subfolders), with -o DIR/: each output goes into DIR
  under its input's name; a failed input is one line, the others are done
)";

// The exit statuses stated here are the ones failure_of assigns, 2 for UsageError and 1 for the
// other exceptions it handles, so text and code have to change together.
const char* const kClosing = R"(ecgtool --version prints the version of ecgtool and of the ecgdsp library;
--help and --version are taken anywhere on the command line (the first wins)

exit status: 0 done, 1 bad input or failure (one line on stderr), 2 bad command line
)";

// Declared ahead because the two need each other: kTable stores these functions as handlers, and
// the body of print_help reads kTable.
int print_help(const Args&);
int print_version(const Args&);

// Each command's line parsed into its requests (aggregates, their members in
// declaration order, evaluated in that order): the usage errors that need no
// input first.
FilterJob filter_job(const Args& a) {
    const LineRequests r(a);
    // Runs before the requests are built, so a line with neither -o nor --plot gets this message
    // even when its input options are wrong too.
    r.require_output_or_plot();
    return {r.input_request(), r.filter_request(), r.output_request(opt::output_record), r.plot_request(),
            r.show_progress()};
}

StreamJob stream_job(const Args& a) {
    const LineRequests r(a);
    r.require_output_or_plot();
    // kDiagnostic is shared with filter and response, so the parser accepts --zero-phase for
    // stream as well and the refusal has to be made here. stream_request relies on it and does not
    // test the option again.
    if (a.flag(opt::zero_phase))
        throw UsageError("--zero-phase runs a record backward: filter takes it; the stream's diagnostic filters are "
                         "linear-phase (--preset, --notch)");
    return {r.input_request(), r.stream_request(), r.output_request(opt::output_record), r.plot_request(),
            r.show_progress()};
}

// -j: the threads that pack or restore records.
std::size_t threads_of(const Args& a) { return threads_for(static_cast<std::size_t>(a.integer(opt::jobs))); }

PackJob pack_job(const Args& a) {
    const LineRequests r(a);
    // pack names its file through opt::output_file, while require_output looks at
    // opt::output_record, so the check is made here.
    if (a.text(opt::output_file).empty()) throw UsageError("pack needs -o FILE");
    return {r.input_request(), r.pack_request(), a.text(opt::output_file), r.show_progress(), threads_of(a)};
}

UnpackJob unpack_job(const Args& a) {
    const LineRequests r(a);
    r.require_output("OUT");
    // The path is passed on directly, without input_request, since the unpack row has none of the
    // kInput options. The start time is taken only when it was typed and is empty otherwise; the
    // end time is taken as the option gives it.
    return {a.positional().at(0), r.output_request(opt::output_record), r.show_progress(),
            a.given(opt::samples_from) ? a.text(opt::samples_from) : "", a.text(opt::samples_to), threads_of(a)};
}

RoundTripJob roundtrip_job(const Args& a) {
    const LineRequests r(a);
    // There is no output request and no output check: the packed data stays in memory, and a plot
    // is optional.
    return {r.input_request(), r.pack_request(), r.plot_request(), r.show_progress(), threads_of(a)};
}

DemoJob demo_job(const Args& a) {
    const LineRequests r(a);
    SynthOptions synth;
    synth.seconds = a.number(opt::time);
    synth.heart_rate = a.number(opt::heart_rate);
    synth.seed = static_cast<std::uint64_t>(a.integer(opt::seed));
    // output_request is told which option holds the path: opt::save here, opt::output_record in
    // the other commands. Without --save the path may be empty, and that is no error, as demo
    // makes no require_output call.
    return {synth, r.filter_request(), r.pack_request(), r.output_request(opt::save), r.plot_request(),
            r.show_progress()};
}

// input_request also reads --leads and --quiet, which the info row does not list. Args therefore
// has to answer for options outside the command's own row; annotations depends on this too.
InfoJob info_job(const Args& a) { return {LineRequests(a).input_request()}; }

AnnotationsJob annotations_job(const Args& a) {
    AnnotationsJob job;
    // Has to come before the annotator is set below: it assigns the whole input request and would
    // overwrite job.input.annotators.
    job.input = LineRequests(a).input_request();
    job.annotator = a.text(opt::list_annotator);
    // Only the annotator listed is read.
    if (!job.annotator.empty()) job.input.annotators = job.annotator;
    job.from = a.text(opt::samples_from);
    job.to = a.text(opt::samples_to);
    job.csv = a.flag(opt::csv);
    if (job.csv && a.flag(opt::json)) throw UsageError("--csv and --json: give one");
    return job;
}

ConvertJob convert_job(const Args& a) {
    const LineRequests r(a);
    r.require_output("OUT");
    return {r.input_request(), r.output_request(opt::output_record),
            a.given(opt::samples_from) ? a.text(opt::samples_from) : "", a.text(opt::samples_to)};
}

SamplesJob samples_job(const Args& a) {
    const LineRequests r(a);
    // The inner braces fill a nested aggregate by position alone: three texts, then four flags.
    // Swapping two of the same kind still compiles and changes what is printed, so keep the order
    // in step with the struct.
    return {r.input_request(),
            {a.text(opt::samples_from), a.text(opt::samples_to), a.text(opt::samples_signals), a.flag(opt::physical),
             a.flag(opt::high_resolution), a.flag(opt::csv), a.flag(opt::names)},
            threads_of(a)};
}

// The standards' check: the filters that filter or stream would run with
// the same options, measured on test signals.
ResponseJob response_job(const Args& a) {
    const LineRequests r(a);
    return {r.filter_request(), a.integer(opt::test_rate), a.flag(opt::stream_form), a.text(opt::response_plot)};
}

// A command run from its line: Args parsed into the command's requests.
template <auto parse, auto run>
int parsed(const Args& a) {
    // Both functions are template arguments, so each pair yields a plain function of the form
    // int(const Args&), the same as print_help, and a table row can hold either kind. If parse
    // throws, run is not called.
    return run(parse(a));
}

using namespace opt;

using Options = std::vector<const OptionSpec*>;

// Joins option groups in the order given and keeps repeats, so an option named in two groups of
// one row would appear twice. For convert that is 7 from kInput, 4 from kOutput, 2 of its own and
// 2 from kReport: 15 entries. Only pointers are copied; the options themselves stay in opt.
Options with(std::initializer_list<Options> parts) {
    Options out;
    for (const Options& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The options of every command that reads a recording or plots one.
const Options kInput = {&leads, &raw, &channels, &rate, &gain, &allow_outside_files, &annotators};
// from and duration go into the plot request. Rows that cut a span out of the samples use
// samples_from and samples_to instead.
const Options kPlot = {&plot, &from, &duration};
// The options of every command that writes a recording.
const Options kOutput = {&output_record, &format, &wfdb_format, &annotator};
// The report of every command that works on a recording.
const Options kReport = {&quiet, &json};
// The choice of the diagnostic filters (filter, stream, response).
const Options kDiagnostic = {&preset, &notch, &harmonics, &zero_phase};

// A row gives the name, the operands shown in help, a summary, the number of positional arguments,
// the options, the handler and, for some commands, a longer note. Objects at namespace scope are
// initialized in the order they are defined in a file, and with() copies the option groups at
// start-up, so kInput to kDiagnostic must stay above this table.
const std::vector<CommandSpec> kTable = {
    {"filter", "REC -o OUT", "whole-record filtering (FIdAll) of a recording", 1,
     with({kInput, kOutput, {&lp, &hp, &length, &zero, &no_hp}, kDiagnostic, kPlot, kReport}),
     parsed<filter_job, run_filter>,
     "-o or --plot (or both) is needed. --preset, --notch or --zero-phase run the diagnostic filters in place of "
     "FIdAll (docs/filters.md)."},
    {"stream", "REC -o OUT", "streaming filtering: SetUpFilters, then SetData per block", 1,
     with({kInput, kOutput, {&lp, &hp, &length, &zero, &no_lp, &no_hp, &block, &mode}, kDiagnostic, kPlot, kReport}),
     parsed<stream_job, run_stream>,
     "-o or --plot (or both) is needed. The first block primes the filters with 8 x taps samples "
     "(taps = rate x --length); the stream starts after them and is not delay-compensated. --preset or --notch "
     "run the diagnostic filters' linear-phase streaming form instead: every input frame is written, each "
     "after the stated delay (--no-lp and --mode are SetData's: not with them)."},
    {"pack", "REC -o FILE", "records of --seconds each, packed (CompressEcgPackets)", 1,
     with({kInput, {&output_file, &lp, &hp, &zero, &seconds, &container_version, &level, &lossless}, {&jobs},
           kReport}),
     parsed<pack_job, run_pack>},
    {"unpack", "FILE -o OUT", "restores a packed file (DeCompressEcgPackets)", 1,
     with({kOutput, {&samples_from, &samples_to}, {&jobs}, kReport}), parsed<unpack_job, run_unpack>,
     "-f/-t restore the frames from TIME to before TIME (the start and the annotations move with them), "
     "reading only the records that hold them.\n"},
    {"roundtrip", "REC", "pack and unpack in memory; PRD, PRDN and compression ratio", 1,
     with({kInput, {&lp, &hp, &zero, &seconds, &container_version, &level}, {&lossless}, {&jobs}, kPlot, kReport}),
     parsed<roundtrip_job, run_roundtrip>},
    {"demo", "",
     "synthetic 8-lead ECG through streaming filtering, whole-record filtering and the compression "
     "round trip; writes a plot",
     0,
     with({{&time, &heart_rate, &seed, &seconds, &lp, &hp, &save, &format, &wfdb_format, &plot_demo, &from, &duration},
           kReport}),
     parsed<demo_job, run_demo>},
    {"convert", "REC -o OUT", "the recording in another format (--format, --wfdb-format) or with other leads", 1,
     with({kInput, kOutput, {&samples_from, &samples_to}, kReport}), parsed<convert_job, run_convert>,
     "The samples are written as read; -f/-t keep the frames from TIME to before TIME (the start and the "
     "annotations move with them).\n"},
    {"info", "REC",
     "what a recording's header says: format, rate, frames, duration, start, each signal's "
     "calibration, annotations; any input format, a packed file too",
     1, with({{&raw, &channels, &rate, &gain, &annotators, &allow_outside_files}, {&json}}),
     parsed<info_job, run_info>},
    {"samples", "REC", "the samples as text, one line per frame, as WFDB's rdsamp prints them", 1,
     with({{&samples_from, &samples_to, &samples_signals, &physical, &high_resolution, &csv, &names,
            &allow_outside_files, &raw, &channels, &rate, &gain},
           {&jobs}}),
     parsed<samples_job, run_samples>,
     "Each line: the frame number, then each signal's value, tab-separated (-c: commas); - for a missing "
     "sample. Only the frames asked for are read."},
    {"annotations",
     "REC",
     "a recording's annotations as WFDB's rdann lists them: time, sample, mnemonic, "
     "subtype, chan, num, auxiliary text",
     1,
     {&list_annotator, &samples_from, &samples_to, &csv, &allow_outside_files, &json},
     parsed<annotations_job, run_annotations>,
     "REC is a WFDB record (its annotation files REC.NAME), an EDF+/BDF+ file or a packed file. With --json, "
     "one object per annotation."},
    {"response", "",
     "a filter setting measured against the ECG standards' tests on test signals: amplitude "
     "response, notch, impulse, calibration and QRS-like pulses, each PASS/FAIL",
     0, with({{&lp, &hp, &length, &no_hp}, kDiagnostic, {&test_rate, &stream_form, &response_plot}, kReport}),
     parsed<response_job, run_response>,
     "Without --preset, --notch or --zero-phase it measures the library's filters (FIdAll's, or with --stream "
     "SetUpFilters and SetData's). The limits and their sources: docs/filters.md. Exit status 1 when "
     "a requirement FAILs (PASS and info only: 0)."},
    {"--help", "", "lists the commands and options", 0, {}, print_help},
    {"--version", "", "prints the version of ecgtool and of the ecgdsp library", 0, {}, print_version},
};

int print_help(const Args&) {
    // general_help gets the same kTable that Args::parse reads, so help and parsing work from one
    // list of commands.
    write_stdout(general_help(kTable, kInputText, kClosing));
    return 0;
}

int print_version(const Args&) {
    // ecgtool is built with the library; both carry the project version.
    char library[32];
    // snprintf keeps at most 31 characters and the terminating null. A version such as 1.12.3
    // needs 6 of them.
    std::snprintf(library, sizeof library, "%d.%d.%d", ECGDSP_VERSION_MAJOR, ECGDSP_VERSION_MINOR,
                  ECGDSP_VERSION_PATCH);
    write_stdout(std::string("ecgtool ") + ECGDSP_VERSION_STRING + " (ecgdsp library " + library + ")\n");
    return 0;
}

// --json before "--", for the report of a command line that fails to parse.
bool json_asked(int argc, const char* const* argv) {
    // Works on the raw words, because no Args exists when parsing fails, and starts at 1 to skip
    // the program name. The words "info --json x" give true; "info -- --json" gives false, since
    // the loop stops at the double dash.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--json") return true;
    }
    return false;
}

} // namespace

// Returns a reference to the one static table, so nothing is copied and the reference stays good
// while the program runs.
const std::vector<CommandSpec>& command_table() { return kTable; }

int run_command_line(int argc, const char* const* argv) {
    // The report is started twice. This first start goes by the raw words, so that a parse error
    // is already reported under the command typed and in the form asked for: "pack --json" gives
    // the name pack and true. A first word that begins with a dash is an option, so the name is
    // then empty. The second start, after parsing, replaces the guess with the parsed values.
    start_report(argc > 1 && argv[1][0] != '-' ? argv[1] : "", json_asked(argc, argv));
    const Args a = Args::parse(argc, argv, kTable, takes_several_inputs);
    if (a.help()) {
        write_stdout(command_help(a.command()));
        return 0;
    }
    // Only the --help and --version rows have names that begin with a dash. They print and return
    // without the path checks, the second start of the report or its summary.
    if (a.command().name[0] == '-') return a.command().handler(a);
    start_report(a.command().name, a.flag(opt::json));
    // -q: the readers' notes and warnings are dropped; errors still end the run with their line.
    std::optional<NoticeSink> silenced;
    // The sink lives in an optional outside the if, so it lasts until this function returns and
    // covers single and batch runs alike. Without --quiet none is constructed.
    if (a.flag(opt::quiet)) silenced.emplace();
    // The steps for one input, shared by the single run and the batch. The output paths are
    // checked first, so a refused path stops the run before the handler starts.
    const auto run_one = [](const Args& one) {
        check_output_paths(one);
        // Decided from this run's own Args and before its handler can print, so that report lines
        // do not land among data on standard output.
        set_report_on_stderr(writes_standard_output(one));
        return one.command().handler(one);
    };
    // Both ways pass their status through report_summary, and its result is what this function
    // returns. An exception from the single run skips the summary and goes to the caller.
    if (several_inputs(a)) return report_summary(run_several(a, run_one));
    return report_summary(run_one(a));
}

} // namespace ecgtool
