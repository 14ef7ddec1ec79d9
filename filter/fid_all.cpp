#include "filter/fid_all.hpp"

#include <cstdint>
#include <cstdio>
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

// Takes the FIR delay of h frames out of one channel of f frames: the channel
// moves h frames toward the start and its last h frames repeat the last moved
// sample. With no more frames than h there is no moved sample: every frame
// then holds the channel's last filtered sample.
void compensate_delay(short* ecg, int ch, int c, std::int64_t f, std::int64_t h) {
    if (h <= 0 || f <= 0) return;
    auto at = [&](std::int64_t k) -> short& { return ecg[k * ch + c]; };
    if (f <= h) {
        const short last = at(f - 1);
        for (std::int64_t k = 0; k < f; ++k) at(k) = last;
        return;
    }
    for (std::int64_t k = h; k < f; ++k) at(k - h) = at(k);
    const short last = at(f - h - 1);
    for (std::int64_t k = f - h; k < f; ++k) at(k) = last;
}

} // namespace

int fid_all(short* Ecg, int Len, int Ch, int PPS, double LP, double HP, double FiltL,
            const double* Zero, void* TP, void* funk) {
    if (Len == 0) return 1;                                            // 1
    const int filt_len = exact_tap_count(PPS, FiltL);                  // 2
    std::vector<double> taps(count_of(filt_len), 0.0);                 // 3
    const double low = checked::div(LP, static_cast<double>(PPS));     // 4
    std::vector<double> base(count_of(Ch), 0.0);                       // 5
    std::vector<double> diff(count_of(Ch), 0.0);
    const double k_div = baseline_divisor(PPS, HP);                    // 6
    const bool low_pass = LP != 0;
    std::vector<FirState> states;                                      // 7
    if (low_pass) {
        states.resize(count_of(Ch));
        nspdFirLowpass(low, taps.data(), filt_len, kWindowHamming, 1);
        for (FirState& s : states) nspdFirInit(taps.data(), filt_len, nullptr, &s);
    }
    if (Ch == 0) throw DivideByZeroError();                            // 8: Len / 0
    const int frames = Len / Ch;
    const std::ptrdiff_t stride = Ch;

    for (int c = 0; c < Ch; ++c) {                                     // 9
        send_channel_text(TP, funk, c, Ch);
        short* first = Ecg + c;
        auto sample = [first, stride](int k) -> short& { return first[k * stride]; };
        FirState* fir = low_pass ? &states[static_cast<std::size_t>(c)] : nullptr;
        if (Zero != nullptr) {
            const double zero = Zero[c];
            double& b = base[static_cast<std::size_t>(c)];
            double& d = diff[static_cast<std::size_t>(c)];
            BaselineChannel bc{zero, k_div, b, d};
            if (baseline_pass_is_exact(fir, bc)) {
                baseline_pass(fir, first, stride, frames, bc);
                b = bc.baseline;
                d = bc.delta;
                continue;
            }
            auto baseline = [&](int k, double y) {
                const double v = checked::sub(y, checked::mul(20.0, b));
                const short s = to_sample(v);
                sample(k) = s;
                d = checked::sub(checked::sub(static_cast<double>(s), zero), b);
                b = checked::add(checked::div(d, k_div), b);
            };
            if (low_pass)
                fir_run(&states[static_cast<std::size_t>(c)], frames,
                        [&](int k) { return static_cast<double>(sample(k)); }, baseline);
            else
                for (int k = 0; k < frames; ++k) baseline(k, sample(k));
        } else if (low_pass) {
            fir_run(&states[static_cast<std::size_t>(c)], frames,
                    [&](int k) { return static_cast<double>(sample(k)); },
                    [&](int k, double y) { sample(k) = to_sample(y); });
        }
    }

    if (low_pass)                                                      // 10
        for (int c = 0; c < Ch; ++c) compensate_delay(Ecg, Ch, c, frames, filt_len / 2);

    for (FirState& s : states)                                         // 11
        if (s.setup) nspFirFree(&s);
    return 1;
}

} // namespace ecgdsp
