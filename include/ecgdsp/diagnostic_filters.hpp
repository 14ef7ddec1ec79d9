// Filters for diagnostic review beside the five exported functions: a
// mains notch, a zero-phase high-pass for stored recordings, a linear-phase
// high-pass for streaming, and the named settings of ECG devices. C++ only,
// from the static library (ecgdsp_core); the exported table is unchanged.
//
// Two forms run every setting:
// - whole records (filter_record): zero-phase when asked (high-pass and
//   notch as IIR sections run forward and then backward), linear-phase
//   otherwise; the ends are extended by odd reflection (2 x[0] - x[k]) so
//   that no edge transient is left;
// - streaming (StreamingFilter): linear-phase stages only, the output
//   delayed by streaming_delay() frames; in the interior of a record it
//   gives the same samples as the linear-phase whole-record form.
// The low-pass is always a symmetric Hamming FIR, its delay taken out.
// Arithmetic is plain double in a fixed order (and exact integer sums in the
// streaming high-pass and notch): the same bits on every code path and
// platform.
#ifndef ECGDSP_DIAGNOSTIC_FILTERS_HPP
#define ECGDSP_DIAGNOSTIC_FILTERS_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ecgdsp {

struct DiagnosticSetting {
    double hp_hz = 0.05;     // high-pass cut-off (-3 dB); 0: none
    double lp_hz = 150;      // low-pass band edge; 0: none
    int notch_hz = 0;        // mains notch: 0 (none), 50 or 60
    int harmonics = 1;       // the notch also at 2, 3, ... this many times notch_hz
    bool zero_phase = false; // whole records: forward-backward high-pass and notch
    double lp_seconds = 0.2; // low-pass FIR length
};

// A named setting: its band, whether its notch is on, what it is for.
struct FilterPreset {
    const char* name;
    double hp_hz, lp_hz;
    bool notch;
    const char* use;
};

// diagnostic 0.05-150 Hz, monitoring 0.5-40 Hz, st 0.05-40 Hz, surgery
// 1-20 Hz.
const std::vector<FilterPreset>& filter_presets();

// The preset's setting, its notch (where on) at mains_hz (50 or 60).
// Throws std::invalid_argument for an unknown name.
DiagnosticSetting preset_setting(const std::string& name, int mains_hz = 50);

// Empty when the setting runs at rate, else what is wrong with it.
std::string setting_problem(const DiagnosticSetting& s, int rate);

// Frames by which the streaming form's output follows its input.
int streaming_delay(const DiagnosticSetting& s, int rate);

// Filters frames interleaved frames of channels channels in place; zero
// gives each channel's zero level (null: 0). Results are truncated toward
// zero and saturated to 16 bits. Throws std::invalid_argument for a
// setting_problem.
void filter_record(short* ecg, std::size_t frames, int channels, int rate,
                   const DiagnosticSetting& s, const double* zero);

class StreamingFilter {
public:
    StreamingFilter(int channels, int rate, const DiagnosticSetting& s, const double* zero);
    ~StreamingFilter();
    StreamingFilter(StreamingFilter&&) noexcept;
    StreamingFilter& operator=(StreamingFilter&&) noexcept;

    int delay() const; // streaming_delay of the setting, in frames
    int channels() const;
    // Takes frames interleaved frames and appends the output frames that
    // are ready (each delay() frames behind its input; none for the first
    // delay() frames of the stream) to out. Returns the frames appended.
    std::size_t push(const short* in, std::size_t frames, std::vector<short>& out);
    // Appends the last delay() output frames, the input continued by its
    // last frame; the filter then starts a new stream.
    std::size_t finish(std::vector<short>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What was applied, for a recording's prefiltering field:
// "HP:0.05Hz LP:150Hz N:50Hz".
std::string prefilter_text(const DiagnosticSetting& s);

} // namespace ecgdsp

#endif // ECGDSP_DIAGNOSTIC_FILTERS_HPP
