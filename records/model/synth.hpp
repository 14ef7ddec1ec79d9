// A synthetic 8-lead ECG from the dynamical model of McSharry, Clifford,
// Tarassenko and Smith (IEEE Trans. Biomed. Eng. 50(3), 2003, "ECGSYN"):
// a phase that turns once per beat at a heart-rate-driven speed, and per
// lead a state z pushed by Gaussian P, Q, R, S and T events placed on that
// phase; plus baseline wander, mains interference and noise.
#pragma once

#include <cstdint>
#include <functional>

#include "records/model/recording.hpp"

namespace ecgtool {

struct SynthOptions {
    double seconds = 20.0;
    int rate = 500;
    double heart_rate = 70.0;  // mean beats per minute
    double mains_hz = 50.0;
    double wander_mv = 0.15;   // respiratory baseline wander amplitude
    double mains_mv = 0.04;
    double noise_mv = 0.015;   // standard deviation of the noise
    std::uint64_t seed = 1;
};

constexpr double kSynthGain = 200.0; // ADC units per mV

// What the model accepts: rate, length and heart rate.
constexpr int kSynthMinRate = 50, kSynthMaxRate = 10000;
constexpr double kSynthMaxSeconds = 3600;
constexpr double kSynthMinBpm = 30, kSynthMaxBpm = 200;

// Leads I, II, V1 to V6 at options.rate, 200 units/mV, zero level 0.
// progress, when given, is called now and then with the fraction done.
Recording synth_ecg(const SynthOptions& options, const std::function<void(double)>& progress = {});

// The same model without wander, mains and noise (the clean heart signal).
Recording synth_ecg_clean(const SynthOptions& options);

// The 8 leads of synth_ecg (I, II, V1 .. V6) extended to the 12 standard
// leads in their order (I, II, III, aVR, aVL, aVF, V1 .. V6) as a 12-lead
// recorder stores them: III, aVR, aVL and aVF computed from finer values
// of I and II and each rounded on its own. The finer values are I and II
// plus the part of a unit they were rounded from, drawn from `seed`.
Recording twelve_lead_ecg(const Recording& eight, unsigned seed);

} // namespace ecgtool
