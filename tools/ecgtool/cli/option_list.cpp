/*
 * Defines the option declarations that commands pick from, with the range checks and help strings
 * they point to. The parser files values under the address of a declaration, so these objects
 * serve as keys as well as data. Strings assembled from the format table and the container limits
 * come first, because the declarations keep bare pointers into them. A check sees one number and
 * nothing else, so bounds that depend on the sampling rate or the recording appear in the help but
 * are not tested here. Several declarations share a long name and differ in default, kind or
 * output.
 */
#include "cli/option_list.hpp"

#include "records/base/limits.hpp"
#include "records/formats/container_versions.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/record_codec.hpp"
#include "records/model/synth.hpp"

namespace ecgtool::opt {

namespace {

using K = OptionKind;

// A check returns "" for a good value, else the tail of a sentence: parse_option_numbers puts the
// option and the value in front, so the text has to start with a verb, as in "--length: 0 must be
// above 0".
std::string positive(double v) { return v > 0 ? "" : "must be above 0"; }
// The same test as positive with the reason added, for --hp: there 0 is refused instead of meaning
// "off", and --no-hp is the way to drop the stage.
std::string divisor(double v) { return v > 0 ? "" : "must be above 0 (the baseline stage divides by it)"; }
std::string not_negative(double v) { return v >= 0 ? "" : "must not be negative"; }
// Integer options arrive as doubles too. The bound comes from kMaxChannels, while the help of
// --channels spells out 64, so a new limit means changing both.
std::string channel_count(double v) {
    return v >= 1 && v <= limits::kMaxChannels ? "" : "must lie in 1 .. " + std::to_string(limits::kMaxChannels);
}
std::string block_frames(double v) {
    return v >= 1 && v <= limits::kMaxBlockFrames ? ""
                                                 : "must lie in 1 .. " + std::to_string(limits::kMaxBlockFrames) + " frames";
}
// Zero is excluded, since a window without length has nothing to draw; 120 itself is accepted.
std::string plot_span(double v) { return v > 0 && v <= 120 ? "" : "must be above 0 and at most 120 s"; }
std::string demo_time(double v) {
    return v > 0 && v <= kSynthMaxSeconds ? "" : "must be above 0 and at most " + limits::shown(kSynthMaxSeconds) + " s";
}
std::string heart_rate_bpm(double v) {
    return v >= kSynthMinBpm && v <= kSynthMaxBpm
               ? ""
               : "must lie in " + limits::shown(kSynthMinBpm) + " .. " + limits::shown(kSynthMaxBpm) + " bpm";
}
// Comparing doubles with == is exact here: --wfdb-format is an Integer option, and 32-bit whole
// numbers have exact doubles. The list is repeated in the message and in the option's help, and
// all three have to agree.
std::string wfdb_signal_format(double v) {
    for (double f : {16, 212, 24, 32, 508, 516, 524}) {
        if (v == f) return "";
    }
    return "must be 16, 212, 24, 32, 508, 516 or 524";
}
// The test and its message both ask the container code for the writable versions, so a version
// added there is accepted and named here without an edit.
std::string container_form(double v) {
    for (std::uint16_t n : writable_container_versions()) {
        if (v == n) return "";
    }
    return "must be " + writable_container_versions_text();
}
// Objects of one file are initialised from top to bottom, so these strings must stay above the
// declarations that take their c_str(). They are const and last until the program ends, which
// keeps those pointers valid. The functions called here run before main and must not rely on
// objects that another file initialises dynamically, as the order between files is not fixed.
const std::string container_forms = writable_container_versions_text("|", "|");
const std::string default_container = std::to_string(kContainerVersion);
// The version number follows exact_container_version(), but the 64 leads are plain text and have
// to be kept up by hand.
const std::string lossless_help = "store the samples exactly (container version " +
                                  std::to_string(exact_container_version()) +
                                  ", up to 64 leads, no filter): unpack gives back the input's values bit for bit";
// The upper bound is a call, evaluated at each check, whereas the help of --level has 1 .. 22
// written out.
std::string codec_level(double v) {
    return v >= kMinCodecLevel && v <= max_codec_level()
               ? ""
               : "must lie in " + std::to_string(kMinCodecLevel) + " .. " + std::to_string(max_codec_level());
}
const std::string default_level = std::to_string(kDefaultCodecLevel);

// The output formats' part of the help, from the format table.
const char* option_of(const FormatHandler& f) { return f.option; }
// Serves as the value's name in the help, so --format shows its choices in the style of the
// 0|50|60 of --notch.
const std::string format_value = join_formats(option_of, "|");
// The second lambda gives nullptr for a format without a --format name or without an extension, so
// the sentence about OUT's ending covers formats that have both. The first extension stands for
// the format.
const std::string format_help =
    "format of the output recording: " + join_formats([](const FormatHandler& f) { return f.title; }, ", ", " or ") +
    " (default: an OUT ending in " +
    join_formats([](const FormatHandler& f) { return f.option && !f.extensions.empty() ? f.extensions.front() : nullptr; },
                 ", ", " or ") +
    " says, else the input's format)";
// The unnamed format is written first by itself, and the lambda then gives nullptr for it so that
// it is not listed twice. The last join picks the formats marked as able to stream, for the note
// on standard output.
const std::string output_help =
    "output recording: " + std::string(unnamed_format().output_help) + ", or " +
    join_formats([](const FormatHandler& f) { return f.unnamed ? nullptr : f.output_help; }, " / ") +
    " (--format); - for standard output (" +
    join_formats([](const FormatHandler& f) { return f.streams ? f.name : nullptr; }, "/") + ")";
const std::string save_help =
    "also write the synthetic ECG as a recording (" + std::string(unnamed_format().name) + " record, or " +
    join_formats([](const FormatHandler& f) { return f.unnamed ? nullptr : f.title; }, "/") + " by --format)";

} // namespace

// The included header declares these objects extern; without that, a const at namespace scope
// would be private to this file and the command table could not refer to it. A new option
// therefore needs a line in both places. As a Text option, --leads is only checked for being
// non-empty during parsing, not for naming leads that exist.
const OptionSpec leads{"leads", 0, K::Text, "L1,L2,...", nullptr,
                       "leads by name or 0-based index (records hold 8: more must be chosen, fewer are padded "
                       "with flat channels)"};
const OptionSpec raw{"raw", 0, K::Flag, nullptr, nullptr,
                     "REC is a file of interleaved little-endian 16-bit samples (give --channels and --rate)"};
// There is no default, so number_if returns nothing when the option is missing, while number()
// would throw a logic_error.
const OptionSpec channels{"channels", 0, K::Integer, "N", nullptr, "channels of --raw input, 1 .. 64", channel_count};
const OptionSpec rate{"rate", 0, K::Integer, "HZ", nullptr, "sampling rate of --raw input, at most 100000",
                      limits::rate_problem};
// The default "0" is parsed and checked like a typed value whenever it is read, so
// limits::gain_problem has to accept 0.
const OptionSpec gain{"gain", 0, K::Number, "UNITS_PER_MV", "0", "ADC units per mV of --raw input; 0 = not known",
                      limits::gain_problem};

// Annotations: which annotators are read, the name written, what is listed.
const std::string default_annotator = OutputChoice().annotator;
const OptionSpec annotators{"annotators", 0, K::Text, "NAME,...", nullptr,
                            "annotators read beside a WFDB record (REC.NAME), or none (default: every "
                            "annotation file REC.* beside it)"};
// The default is taken from a default-constructed OutputChoice, so the help and a request that was
// never filled in name the same annotator. Its string must be defined above this line.
const OptionSpec annotator{"annotator", 0, K::Text, "NAME", default_annotator.c_str(),
                           "annotator of WFDB output (file OUT.NAME) for the annotations that name none, "
                           "those of EDF+"};
// Shares its long name with annotator, so a command should list one of the two: lookup by name
// stops at the first match. Without a default, "not given" stays distinguishable and means every
// annotator.
const OptionSpec list_annotator{"annotator", 'a', K::Text, "NAME", nullptr,
                                "the annotator listed (default: every one, each after a line naming it)"};

// 0 has to pass because it switches the stage off. The bound of half the rate needs the
// recording's rate, which the check does not have.
const OptionSpec lp{"lp", 0, K::Number, "HZ", "40", "low-pass cut-off, below half the rate; 0 = no low-pass",
                    not_negative};
const OptionSpec hp{"hp", 0, K::Number, "HZ", "0.5", "baseline (high-pass) cut-off, above 0", divisor};
// Only the lower bound is checked here, as the tap limit depends on the rate: 0.2 s at 500 Hz
// comes to 100 by rate x length.
const OptionSpec length{"length", 0, K::Number, "S", "0.2",
                        "FIR length in seconds: at most 10 s and 100000 taps (rate x length)", positive};
// As a Numbers option, each item goes through zero_problem on its own: 0,1024 makes two calls.
// Whether the count fits the leads cannot be seen from one number.
const OptionSpec zero{"zero", 0, K::Numbers, "Z[,Z...]", nullptr,
                      "zero levels in ADC units, one or one per lead, -32768 .. 32767 (default: the header's ADC "
                      "zero)",
                      limits::zero_problem};
const OptionSpec no_hp{"no-hp", 0, K::Flag, nullptr, nullptr, "no baseline stage"};
const OptionSpec no_lp{"no-lp", 0, K::Flag, nullptr, nullptr, "no low-pass stage (SetData's DoLP 0)"};
const OptionSpec block{"block", 0, K::Integer, "FRAMES", "250", "frames per SetData call, at most 1000000", block_frames};
// Without a check, any integer the parser takes is accepted, negative ones included.
const OptionSpec mode{"mode", 0, K::Integer, "M", "0", "SetUpFilters mode; nonzero: SetData always filters fully"};

const OptionSpec seconds{"seconds", 0, K::Number, "S", "10",
                         "record length (the last record is shorter); the recording is filtered as one before "
                         "it is cut (FIR 0.2 s)",
                         positive};
// The value's name and the default point into the strings built above and follow the container
// code; the description of each version is fixed text.
const OptionSpec container_version{"container-version", 0, K::Integer, container_forms.c_str(), default_container.c_str(),
                                   "form of the packed file: 6 filters the recording as one, codes each "
                                   "record with zstd and keeps annotations compactly (4: as fields of "
                                   "their own); 3 has the compressor filter each record on its own (for "
                                   "readers of version 3); 2 also stores the packed blocks as they are",
                                   container_form};
const OptionSpec level{"level", 0, K::Integer, "N", default_level.c_str(),
                       "zstd level of the coded container versions, 1 .. 22: higher packs smaller and slower", codec_level};

// Threads of packing and restoring.
namespace {
// 0 must pass, since it asks for the automatic choice. The limit of 256 applies to a number typed
// by the user, not to the 16 of the automatic choice.
std::string thread_count(double v) { return v >= 0 && v <= 256 ? "" : "must lie in 0 .. 256"; }
} // namespace
const OptionSpec jobs{"jobs", 'j', K::Integer, "N", "0",
                      "threads that pack or restore the records: 0 the cores this process may use (at most 16), "
                      "1 the main thread alone; the output is the same for any N",
                      thread_count};

// Exact packing.
const OptionSpec lossless{"lossless", 0, K::Flag, nullptr, nullptr, lossless_help.c_str()};

const OptionSpec time{"time", 0, K::Number, "S", "20", "length of the synthetic ECG, at most 3600 s", demo_time};
const OptionSpec heart_rate{"heart-rate", 0, K::Number, "BPM", "70", "mean heart rate, 30 .. 200", heart_rate_bpm};
const OptionSpec seed{"seed", 0, K::Integer, "N", "1", "seed of noise and variability", not_negative};
// OutputKind::Recording marks the value as the name of a recording, which may be more than one
// file, unlike the single File of a plot or a packed file.
const OptionSpec save{"save", 0, K::Text, "OUT", nullptr, save_help.c_str(), nullptr, OutputKind::Recording};

// output_file below has the same long and short name. Code that reads either one gets the
// declaration its command lists, because the reader goes by name.
const OptionSpec output_record{"output", 'o', K::Text, "OUT", nullptr, output_help.c_str(), nullptr,
                               OutputKind::Recording};
const OptionSpec format{"format", 0, K::Text, format_value.c_str(), nullptr, format_help.c_str()};
const OptionSpec wfdb_format{"wfdb-format",
                             0,
                             K::Integer,
                             "FORMAT",
                             "16",
                             "signal file format of WFDB output: 16, 212 (-2047 .. 2047 only), 24, 32, or FLAC "
                             "508, 516, 524 (at most 8 signals); values wider than 16 bits take 24, 32 or 524",
                             wfdb_signal_format};
const OptionSpec output_file{"output", 'o', K::Text, "FILE", nullptr, "the packed file (- for standard output)", nullptr,
                             OutputKind::File};
const OptionSpec plot{"plot", 0, K::Text, "FILE.svg", nullptr, "plot of the input and processed traces", nullptr,
                      OutputKind::File};
// Because of the default, text() returns a file name even when --plot is not typed, while given()
// stays false.
const OptionSpec plot_demo{"plot", 0, K::Text, "FILE.svg", "ecgtool-demo.svg",
                           "plot of input, filtered and restored traces", nullptr, OutputKind::File};
const OptionSpec from{"from", 0, K::Number, "S", "0", "plot window start, inside the recording", not_negative};
// No fixed default is possible, since it depends on the recording: one of 6 s is plotted to its
// end, not for 10 s.
const OptionSpec duration{"duration", 0, K::Number, "S", nullptr,
                          "plot window length, at most 120 s (default: 10 s or to the end)", plot_span};
const OptionSpec json{"json", 0, K::Flag, nullptr, nullptr,
                      "one JSON object per record and a summary object in place of the report lines (errors: "
                      "{\"error\": ...})"};
const OptionSpec quiet{"quiet", 'q', K::Flag, nullptr, nullptr,
                       "no progress bar (shown only on a terminal anyway), notes or warnings; errors still go to stderr"};

// WFDB records: files outside a header's directory, and the samples command.
const OptionSpec allow_outside_files{"allow-outside-files", 0, K::Flag, nullptr, nullptr,
                                     "read signal files and segments that a WFDB header names outside its own "
                                     "directory (an absolute path, or .. climbing out)"};
// Text, unlike the Number option from of the same name, because forms such as 1:30 or s500 are not
// numbers. Parsing refuses only an empty value; the time syntax is still to be checked by whoever
// reads it.
const OptionSpec samples_from{"from", 'f', K::Text, "TIME", "0",
                              "first frame: seconds, [[h:]m:]s, or sN for frame N"};
const OptionSpec samples_to{"to", 't', K::Text, "TIME", nullptr,
                            "frame to stop before, as --from (default: the end)"};
const OptionSpec samples_signals{"signals", 's', K::Text, "S1,S2,...", nullptr,
                                 "signals by number or name, in that order (default: all)"};
const OptionSpec physical{"physical", 'P', K::Flag, nullptr, nullptr,
                          "physical values (8 decimals) instead of the stored ones"};
// Short names are compared by exact character, so -H is free although -h asks for help. No option
// can use 'h' itself, as -h is caught before options are looked up.
const OptionSpec high_resolution{"high-resolution", 'H', K::Flag, nullptr, nullptr,
                                 "every sample of a signal with several samples per frame (rows at the highest "
                                 "rate); without it, their mean per frame"};
const OptionSpec csv{"csv", 'c', K::Flag, nullptr, nullptr, "values separated by commas instead of tabs"};
const OptionSpec names{"names", 'v', K::Flag, nullptr, nullptr, "a first line of column names"};

// The diagnostic filters (one block: the options that choose them, and
// the response command's own).
namespace {
std::string mains_notch(double v) { return v == 0 || v == 50 || v == 60 ? "" : "must be 0, 50 or 60"; }
std::string harmonic_count(double v) { return v >= 1 && v <= 10 ? "" : "must lie in 1 .. 10"; }
} // namespace
// An unknown name gets through the parser, which only refuses an empty Text value.
const OptionSpec preset{"preset",
                        0,
                        K::Text,
                        "NAME",
                        nullptr,
                        "named band of the diagnostic filters: diagnostic (0.05-150 Hz), monitoring (0.5-40 Hz, "
                        "notch), st (0.05-40 Hz, notch), surgery (1-20 Hz, notch); not with --lp or --hp"};
// Having no default keeps "not given" apart from 0: the first takes the preset's notch, the second
// turns it off.
const OptionSpec notch{"notch",
                       0,
                       K::Integer,
                       "0|50|60",
                       nullptr,
                       "mains notch of the diagnostic filters at 50 or 60 Hz, 0 = off (default: the preset's, at "
                       "50 Hz)",
                       mains_notch};
// N counts the mains frequency itself: 1 is the mains alone, and 3 at 50 Hz means 50, 100 and 150
// Hz.
const OptionSpec harmonics{"harmonics",   0, K::Integer, "N", "1", "the notch also at 2 .. N times the mains, 1 .. 10",
                           harmonic_count};
const OptionSpec zero_phase{
    "zero-phase", 0,       K::Flag,
    nullptr,      nullptr, "high-pass and notch run forward and backward (whole records; otherwise linear phase)"};
// Has the name of the raw input's rate but a default of 500. In a command that lists this one,
// reading opt::rate resolves here too and gives 500 when nothing was typed.
const OptionSpec test_rate{
    "rate", 0, K::Integer, "HZ", "500", "sampling rate of the test signals, at most 100000", limits::rate_problem};
const OptionSpec stream_form{"stream",
                             0,
                             K::Flag,
                             nullptr,
                             nullptr,
                             "measure the streaming form (the diagnostic filters' linear-phase one, or SetUpFilters "
                             "and SetData)"};
// Unlike plot_demo it has no default, so text() is "" until a file is named.
const OptionSpec response_plot{
    "plot", 0, K::Text, "FILE.svg", nullptr, "plot of the response curve and the pulses", nullptr, OutputKind::File};

} // namespace ecgtool::opt
