// What the commands take: the command line parsed once (cli/) into typed
// requests. The checks that need the input recording (cut-offs below half
// its rate, one zero level per lead, the plot window inside it) are made
// when it is read (params.hpp, plots.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/formats/format_table.hpp"
#include "records/model/synth.hpp"

namespace ecgtool {

// A recording to write; an empty path: none.
struct OutputRequest {
    std::string path;
    OutputChoice choice;
};

// Zero levels: one for every lead, one per lead, or none given (the
// recording's ADC zeros).
using ZeroLevels = std::vector<double>;

// The diagnostic filters, chosen by --preset, --notch or --zero-phase in
// place of the library's five functions.
struct DiagnosticRequest {
    bool chosen = false;
    std::string preset;       // "" for the band of --lp and --hp
    std::optional<int> notch; // Hz, 0 = off; unset: the preset's (at 50 Hz)
    int harmonics = 1;
    bool zero_phase = false;
    bool band_given = false; // --lp or --hp on the line
};

struct FilterRequest {
    double lp = 0, hp = 0; // Hz; lp 0 leaves the low-pass out
    double length = 0;     // FIR length, seconds
    bool baseline = true;  // false: no zero levels, no baseline stage
    ZeroLevels zero;
    DiagnosticRequest diagnostic;
};

struct StreamRequest {
    FilterRequest filter;
    int block = 0; // frames per acquisition block
    int mode = 0;
    bool do_lp = true, do_hp = true;
};

struct PackRequest {
    double lp = 0, hp = 0;
    double seconds = 0; // per record
    ZeroLevels zero;
    std::uint16_t container_version = kContainerVersion; // the packed file's form
    int level = kDefaultCodecLevel;                      // its zstd level (version 3)
    bool lossless = false;                               // the exact samples, unfiltered
};

// The plot to write and its window; an empty path: none.
struct PlotRequest {
    std::string path;
    double from = 0;                // seconds
    std::optional<double> duration; // default: 10 s or to the end
};

// Each command's requests; `progress` draws the progress bar.
struct FilterJob {
    InputRequest input;
    FilterRequest filter;
    OutputRequest output;
    PlotRequest plot;
    bool progress = false;
};

struct StreamJob {
    InputRequest input;
    StreamRequest stream;
    OutputRequest output;
    PlotRequest plot;
    bool progress = false;
};

struct PackJob {
    InputRequest input;
    PackRequest pack;
    std::string output; // the packed file
    bool progress = false;
    std::size_t threads = 1; // that pack the records
};

struct UnpackJob {
    std::string input; // the packed file
    OutputRequest output;
    bool progress = false;
    std::string from, to; // the frames restored, as samples takes them; empty: all
    std::size_t threads = 1; // that restore the records
};

struct RoundTripJob {
    InputRequest input;
    PackRequest pack;
    PlotRequest plot;
    bool progress = false;
    std::size_t threads = 1; // that pack and restore the records
};

struct DemoJob {
    SynthOptions synth;
    FilterRequest filter;
    PackRequest pack;
    OutputRequest save;
    PlotRequest plot;
    bool progress = false;
};

struct ConvertJob {
    InputRequest input;
    OutputRequest output;
    std::string from, to; // the frames kept, as samples takes them; empty: all
};

struct InfoJob {
    InputRequest input;
};

// The annotations of a recording listed as rdann lists them.
struct AnnotationsJob {
    InputRequest input;
    std::string annotator; // "": every one
    std::string from, to;  // as the samples command takes them; to empty: the end
    bool csv = false;
};

// samples: which frames and signals, and how they are printed.
struct SamplesRequest {
    std::string from, to; // "12.5", "1:02:03", "s1000"; to empty: the end
    std::string signals;  // numbers or names; empty: all
    bool physical = false, high_resolution = false, csv = false, names = false;
};

// The standards' check of a filter setting on test signals.
struct ResponseJob {
    FilterRequest filter; // the library's filters (--lp, --hp, --length) or the diagnostic ones
    int rate = 0;         // of the test signals
    bool stream = false;  // the streaming form
    std::string plot;     // SVG file; empty: none
};

struct SamplesJob {
    InputRequest input;
    SamplesRequest samples;
    std::size_t threads = 1; // that restore the records of a packed file
};

} // namespace ecgtool
