/*
 * Turns a value outside its accepted range into a message fragment and an accepted one into an
 * empty string, so a caller tests for empty and puts the value's source in front. NaN fails the
 * comparisons and is refused. The messages print their bounds from the same constants the checks
 * use.
 */
#include "records/base/limits.hpp"

#include <cstdio>

namespace ecgtool::limits {

std::string shown(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

namespace {

// NaN fails every comparison, so !(lo <= v && v <= hi) also refuses it.
bool inside(double v, double lo, double hi) { return lo <= v && v <= hi; }

std::string span(double lo, double hi, const char* unit) {
    return shown(lo) + " .. " + shown(hi) + unit;
}

} // namespace

std::string rate_problem(double rate) {
    // The range test must come first, since converting a double that long long cannot hold is
    // undefined. The cast drops the fraction, so 250.5 becomes 250, differs and is refused.
    if (!inside(rate, 1, kMaxRate) || rate != static_cast<double>(static_cast<long long>(rate))) {
        return "must be a whole number in " + span(1, kMaxRate, " Hz");
    }
    return "";
}

std::string channels_problem(int channels) {
    if (channels >= 1 && channels <= kMaxChannels) return "";
    return std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + "; ecgtool reads 1 .. " +
           std::to_string(kMaxChannels);
}

std::string recording_problem(double rate, int channels) {
    const std::string r = rate_problem(rate);
    if (!r.empty()) return "sampling rate " + shown(rate) + " Hz " + r;
    return channels_problem(channels);
}

std::string zero_problem(double zero) {
    return inside(zero, kMinAdc, kMaxAdc) ? "" : "must lie in " + span(kMinAdc, kMaxAdc, " (16-bit ADC units)");
}

std::string gain_problem(double gain) {
    return inside(gain, 0, kMaxGain) ? "" : "must lie in " + span(0, kMaxGain, " units per mV (0 = not known)");
}

std::string lp_problem(double lp, double rate) {
    if (inside(lp, 0, rate / 2) && lp < rate / 2) return "";
    return "must lie in 0 .. below half the rate (" + shown(rate / 2) + " Hz)";
}

std::string hp_problem(double hp, double rate) {
    if (hp > 0 && hp < rate / 2) return "";
    return "must be above 0 Hz (the baseline stage divides by it) and below half the rate (" +
           shown(rate / 2) + " Hz)";
}

std::string fir_problem(double seconds, double rate) {
    const double taps = seconds * rate;
    // !(taps >= 1) also refuses a NaN product. At 500 Hz, 0.001 s gives 0.5 taps and fails.
    if (!inside(seconds, 0, kMaxFirSeconds) || !(taps >= 1)) {
        return "must give 1 tap or more and be at most " + shown(kMaxFirSeconds) + " s";
    }
    // 10 s passes the length limit, yet at 100000 Hz it makes 1000000 taps, so the product needs
    // its own limit.
    if (taps > kMaxFirTaps) {
        return "gives " + shown(taps) + " taps at " + shown(rate) + " Hz; at most " +
               shown(kMaxFirTaps) + " taps";
    }
    return "";
}

} // namespace ecgtool::limits
