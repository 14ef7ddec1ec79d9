// The ranges ecgtool accepts for the values that set the library's work:
// sampling rates, FIR lengths, zero levels and gains, whether they come from
// the command line, a header or a container. Each check returns the problem
// as text ("" when the value is fine) so that the caller names the source:
// "--zero: ..." for an option, "rec.hea: line 2: ..." for a header.
#pragma once

#include <string>

namespace ecgtool::limits {

// Sampling rate in frames per second: far above any ECG (1 .. 100 kHz).
constexpr double kMaxRate = 100000;
// FIR taps the tool asks the library to design (rate x FIR length): ten
// times the longest --length at a 1 kHz ECG. Filtering costs one multiply
// per tap and sample, and the first streaming block must hold 8 x taps.
constexpr double kMaxFirTaps = 100000;
// FIR length in seconds.
constexpr double kMaxFirSeconds = 10;
// Zero levels and baselines are 16-bit ADC values.
constexpr double kMinAdc = -32768, kMaxAdc = 32767;
// ADC units per physical unit (0 = not known).
constexpr double kMaxGain = 1e9;
// Channels of one recording.
constexpr int kMaxChannels = 64;
// Frames per streaming block.
constexpr int kMaxBlockFrames = 1000000;

// A number as the messages show it: up to 15 significant digits, no
// exponent below 1e15 ("100000", "3000000000", "0.2").
std::string shown(double v);

// "" or the problem, e.g. "must lie in 1 .. 100000 Hz".
std::string rate_problem(double rate);
std::string zero_problem(double zero);
std::string gain_problem(double gain);
// A recording's shape against what ecgtool's readers take, for every
// writer: "" or the problem, e.g. "65 channels; ecgtool reads at most 64",
// "sampling rate 200000 Hz must be a whole number in 1 .. 100000 Hz".
std::string channels_problem(int channels);
std::string recording_problem(double rate, int channels);

// The low-pass cut-off (0 = none) must lie below half the rate, the
// baseline cut-off above 0 and below half the rate.
std::string lp_problem(double lp, double rate);
std::string hp_problem(double hp, double rate);
// A FIR of `seconds` at `rate`: at least one tap, at most kMaxFirTaps and
// kMaxFirSeconds.
std::string fir_problem(double seconds, double rate);

} // namespace ecgtool::limits
