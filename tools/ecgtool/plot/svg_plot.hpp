// An ECG-paper plot as SVG: a millimetre grid (1 mm and 5 mm lines), one
// row per lead at 25 mm/s and 10 mm/mV (or a stated number of ADC units per
// 10 mm when the gain is not known), a 1 mV calibration pulse and lead
// names. A lead's row holds one lane per lane number of the series (for
// instance the input above, filtered and restored overlaid below). An error
// series (differences of two traces) has a lane of its own, drawn around
// zero and amplified by a stated factor. Record boundaries are marked by
// dashed lines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ecgtool {

struct PlotLead {
    std::string name;
    double gain = 0.0;   // ADC units per mV; 0 = not known
    double baseline = 0; // ADC value of 0 mV
};

struct PlotSeries {
    std::string label;  // legend text, e.g. "input"
    std::string colour; // SVG colour
    double width = 0.3; // stroke width in mm
    std::vector<std::int16_t> samples; // interleaved, one channel per lead
    long long start_frame = 0;         // recording frame of samples[0]
    int lane = 0; // series of one lane overlap; lanes stack within a lead's row
    bool error = false; // samples are differences in ADC units: drawn around 0, amplified
};

struct PlotContent {
    std::string title;
    int rate = 0;
    double from = 0.0;     // window start, seconds of the recording
    double duration = 0.0; // window length, seconds
    std::vector<PlotLead> leads;
    std::vector<PlotSeries> series;
    std::vector<long long> record_starts; // frames where a record begins; marked
    double error_gain = 0.0; // amplification of error series; 0 = the largest 1-2-5 step that fits the lane
};

// Sample-by-sample difference a - b of two interleaved traces of equal
// layout, as an error series' samples (saturated to 16 bits).
std::vector<std::int16_t> trace_difference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

// Frames [first, last) of the recording that the plot's window shows.
std::pair<long long, long long> plot_window(const PlotContent& plot);

// The SVG document; Error when the window holds no sample.
std::string render_svg(const PlotContent& plot);

} // namespace ecgtool
