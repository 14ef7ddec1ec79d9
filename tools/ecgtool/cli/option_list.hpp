// Every option of ecgtool, declared once: name, value, default, range check
// and help line. The command table (command_table.cpp) lists which of them
// each command takes.
#pragma once

#include "cli/options.hpp"

namespace ecgtool::opt {

// Input
extern const OptionSpec leads, raw, channels, rate, gain;
// Filtering
extern const OptionSpec lp, hp, length, zero, no_hp, no_lp, block, mode;
// Packing
extern const OptionSpec seconds, container_version, level;
extern const OptionSpec lossless;
// Threads of packing and restoring
extern const OptionSpec jobs;
// Demo
extern const OptionSpec time, heart_rate, seed, save;
// Output: -o names a recording (output_record: a WFDB record or an EDF/BDF
// file, in the format of --format and --wfdb-format) or a packed file
// (output_file); the demo plots by default (plot_demo).
extern const OptionSpec output_record, output_file, format, wfdb_format, plot, plot_demo, from, duration, quiet;
// Annotations: read beside a WFDB record, the name of those written, and
// the annotator the annotations command lists (with the samples command's
// --from, --to and --csv).
extern const OptionSpec annotators, annotator, list_annotator;
// Diagnostic filters and the response command
extern const OptionSpec preset, notch, harmonics, zero_phase, test_rate, stream_form, response_plot;
// Report: --json on every command.
extern const OptionSpec json;
// WFDB records: files outside a header's directory; samples' own options.
extern const OptionSpec allow_outside_files, samples_from, samples_to, samples_signals, physical, high_resolution, csv,
    names;

} // namespace ecgtool::opt
