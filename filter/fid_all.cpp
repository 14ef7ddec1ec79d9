#include "filter/fid_all.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dsp/progress.hpp"
#include "dsp/checked_math.hpp"
#include "dsp/fir.hpp"
#include "dsp/sample.hpp"
#include "dsp/tap_count.hpp"
#include "filter/baseline_pass.hpp"
#include "filter/filter_bank.hpp"

namespace ecgdsp {

namespace {

std::size_t count_of(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// "Filtering - " and (c*100)/ch, the product in 32-bit arithmetic.
void send_channel_text(void* TP, void* funk, int c, int ch) {
    if (TP == nullptr || funk == nullptr) return;
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) * 100u);
    char text[40];
    std::snprintf(text, sizeof text, "Filtering - %d%%", static_cast<int>(product / ch));
    send_progress(TP, funk, text);
}

// Takes the FIR delay of h frames out of every channel of f frames: each
// channel moves h frames toward the start and its last h frames repeat its
// last moved sample. Every channel moves by the same h, so the move is one
// of whole frames. With no more frames than h there is no moved sample:
// every frame then holds the channel's last filtered sample.
void compensate_delay(short* ecg, int ch, std::int64_t f, std::int64_t h) {
    if (h <= 0 || f <= 0) return;
    const std::size_t frame_bytes = static_cast<std::size_t>(ch) * sizeof(short);
    auto frame_at = [&](std::int64_t k) { return ecg + static_cast<std::size_t>(k) * static_cast<std::size_t>(ch); };
    std::int64_t fill = f - 1, first_filled = 0;  // frames from first_filled on repeat frame fill
    if (f > h) {
        std::memmove(ecg, frame_at(h), static_cast<std::size_t>(f - h) * frame_bytes);
        fill = f - h - 1;
        first_filled = f - h;
    }
    for (std::int64_t k = first_filled; k < f; ++k)
        if (k != fill) std::memcpy(frame_at(k), frame_at(fill), frame_bytes);
}

} // namespace

int fid_all(short* Ecg, int Len, int Ch, int PPS, double LP, double HP, double FiltL,
            const double* Zero, void* TP, void* funk) {
    if (Len == 0) return 1;
    // Every failure of the arguments comes before the first sample is
    // written: the tap count, the cut-off and the divisor come first, the
    // channel count is divided into the length last.
    const int filt_len = exact_tap_count(PPS, FiltL);
    std::vector<double> taps(count_of(filt_len), 0.0);
    const double cutoff = checked::div(LP, static_cast<double>(PPS));
    std::vector<double> baseline(count_of(Ch), 0.0), delta(count_of(Ch), 0.0);
    const double divisor = baseline_divisor(PPS, HP);
    const bool low_pass = LP != 0;
    std::vector<FirState> filters;
    if (low_pass) {
        filters.resize(count_of(Ch));
        nspdFirLowpass(cutoff, taps.data(), filt_len, kWindowHamming, 1);
        for (FirState& f : filters) nspdFirInit(taps.data(), filt_len, nullptr, &f);
    }
    if (Ch == 0) throw DivideByZeroError();  // Len / 0
    const int frames = Len / Ch;

    for (int c = 0; c < Ch; ++c) {
        send_channel_text(TP, funk, c, Ch);
        FirState* fir = low_pass ? &filters[static_cast<std::size_t>(c)] : nullptr;
        if (Zero != nullptr) {
            const auto i = static_cast<std::size_t>(c);
            BaselineChannel stage{Zero[c], divisor, baseline[i], delta[i]};
            baseline_pass(fir, Ecg + c, Ch, frames, &stage);
            baseline[i] = stage.baseline;
            delta[i] = stage.delta;
        } else if (low_pass) {
            baseline_pass(fir, Ecg + c, Ch, frames, nullptr);
        }
    }

    if (low_pass) compensate_delay(Ecg, Ch, frames, filt_len / 2);
    return 1;
}

} // namespace ecgdsp
