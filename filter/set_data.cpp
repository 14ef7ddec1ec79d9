#include "filter/set_data.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "dsp/checked_math.hpp"
#include "dsp/code_path.hpp"
#include "dsp/dot_kernel.hpp"
#include "dsp/fir.hpp"
#include "dsp/sample.hpp"
#include "filter/filter_bank.hpp"
#include "platform/report.hpp"

namespace ecgdsp {

namespace {

// Whole frames of ch channels that lie inside a block of len samples.
int frames_in(int len, int ch) { return len > 0 ? len / ch : 0; }

int wrapping_negate(int v) {
    return static_cast<int>(0u - static_cast<std::uint32_t>(v));
}

int wrapping_increment(int v) {
    return static_cast<int>(static_cast<std::uint32_t>(v) + 1u);
}

// Runs the first frames of the block through the FIR states; the results
// are discarded. Only frames inside the block are taken.
void prime(FilterBankState& fb, int ch, const short* ecg, int len, int count) {
    if (ch <= 0 || ecg == nullptr) return;
    const int frames = std::min(count / ch, frames_in(len, ch));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < ch; ++c)
            nspdFir(&fb.FirStates[c], static_cast<double>(ecg[i * ch + c]));
}

double low_pass(FilterBankState& fb, int c, double a) {
    const double u = checked::sub(a, fb.ZeroLevels[c]);
    const double y = nspdFir(&fb.FirStates[c], u);
    return checked::add(y, fb.ZeroLevels[c]);
}

double baseline_output(const FilterBankState& fb, int c, double v) {
    return checked::sub(v, checked::mul(20.0, fb.Baseline[c]));
}

void baseline_update(FilterBankState& fb, int c, double w) {
    fb.Delta[c] = checked::sub(checked::sub(w, fb.ZeroLevels[c]), fb.Baseline[c]);
    fb.Baseline[c] = checked::add(checked::div(fb.Delta[c], fb.HpDivisor), fb.Baseline[c]);
}

struct Ring {
    short* raw;
    short* filt;
    int* filled;
    int* pos;
    int* total;
    int len;

    // Before a sample's first write: an index at or beyond the end wraps.
    int slot() const {
        if (*pos >= len) *pos = 0;
        return *pos;
    }
    // After a sample's writes.
    void advance() const {
        *pos = *pos + 1 >= len ? 0 : *pos + 1;
        *total = wrapping_increment(*total);
        if (*filled < len) ++*filled;
    }
};

// Checked per-sample processing: any step may fail, and the failure leaves
// exactly the writes made before it.
void process_checked(FilterBankState& fb, const short* ecg, int start, int frames, int doLP,
                     int doHP, const Ring& ring) {
    const int ch = fb.ChannelCount;
    for (int i = 0; i < frames; ++i) {
        const short* frame = ecg + start + i * ch;
        for (int c = 0; c < ch; ++c) {
            const double x = frame[c];
            if (fb.Mode != 0) {
                const double w = baseline_output(fb, c, low_pass(fb, c, x));
                const int p = ring.slot();
                const short s = to_sample(w);
                ring.raw[p] = s;
                ring.filt[p] = s;
                baseline_update(fb, c, w);
            } else {
                const int p = ring.slot();
                ring.raw[p] = to_sample(x);
                const double v = doLP ? low_pass(fb, c, x) : x;
                if (doHP) {
                    const double w = baseline_output(fb, c, v);
                    ring.filt[p] = to_sample(w);
                    baseline_update(fb, c, w);
                } else {
                    ring.filt[p] = to_sample(v);
                }
            }
            ring.advance();
        }
    }
}

// True when no step of the per-sample processing can fail during this
// call: zero levels and estimates of moderate size, a divisor under which
// the estimate settles (above 10.5), FIR states that cannot overflow.
bool processing_is_exact(const FilterBankState& fb, bool lp, bool hp) {
    if (hp && !(fb.HpDivisor >= 11.0 && fb.HpDivisor <= 0x1p1000)) return false;
    for (int c = 0; c < fb.ChannelCount; ++c) {
        if (!(std::fabs(fb.ZeroLevels[c]) <= 0x1p30)) return false;
        if (hp && !(std::fabs(fb.Baseline[c]) <= 0x1p42)) return false;
        const FirState& f = fb.FirStates[c];
        if (lp && f.setup && !(f.wildLeft == 0 && f.safeInput >= DBL_MAX / 0x1p13)) return false;
    }
    return true;
}

// The same processing without checks, with the FIR inlined: for calls where
// processing_is_exact holds, bit for bit the checked results.
template <bool kFull, bool kLP, bool kHP>
__attribute__((always_inline)) inline void process_body(FilterBankState& fb, const short* ecg,
                                                        int start, int frames,
                                                        const Ring& ring) {
    const int ch = fb.ChannelCount;
    const double k_div = fb.HpDivisor;
    auto low = [&](int c, double a) {
        FirState& f = fb.FirStates[c];
        const double z = fb.ZeroLevels[c];
        const double u = a - z;
        if (!f.setup) return u + z;
        f.buffer[static_cast<std::size_t>(f.pos)] = u;
        const double y = kernel::dot8(f.taps.data(), f.buffer.data() + (f.pos - (f.window - 1)),
                                      f.window);
        ++f.pos;
        fir_detail::wrap_history(&f);
        return y + z;
    };
    auto update = [&](int c, double w) {
        fb.Delta[c] = (w - fb.ZeroLevels[c]) - fb.Baseline[c];
        fb.Baseline[c] = fb.Delta[c] / k_div + fb.Baseline[c];
    };
    for (int i = 0; i < frames; ++i) {
        const short* frame = ecg + start + i * ch;
        for (int c = 0; c < ch; ++c) {
            const double x = frame[c];
            const int p = ring.slot();
            if (kFull) {
                const double w = low(c, x) - 20.0 * fb.Baseline[c];
                const short s = to_sample(w);
                ring.raw[p] = s;
                ring.filt[p] = s;
                update(c, w);
            } else {
                ring.raw[p] = frame[c];
                const double v = kLP ? low(c, x) : x;
                if (kHP) {
                    const double w = v - 20.0 * fb.Baseline[c];
                    ring.filt[p] = to_sample(w);
                    update(c, w);
                } else {
                    ring.filt[p] = to_sample(v);
                }
            }
            ring.advance();
        }
    }
}

void process(FilterBankState& fb, const short* ecg, int start, int frames, int doLP, int doHP,
             const Ring& ring) {
    const bool full = fb.Mode != 0;
    const bool lp = full || doLP != 0;
    const bool hp = full || doHP != 0;
    if (processing_is_exact(fb, lp, hp))
        on_code_path([&] {
            if (full)
                process_body<true, true, true>(fb, ecg, start, frames, ring);
            else if (lp && hp)
                process_body<false, true, true>(fb, ecg, start, frames, ring);
            else if (lp)
                process_body<false, true, false>(fb, ecg, start, frames, ring);
            else if (hp)
                process_body<false, false, true>(fb, ecg, start, frames, ring);
            else
                process_body<false, false, false>(fb, ecg, start, frames, ring);
        });
    else
        process_checked(fb, ecg, start, frames, doLP, doHP, ring);
}

} // namespace

int set_data(int Len, int DoLP, int DoHP, const short* Ecg, short** RawBuf, short** FiltBuf,
             int* Filled, int* Pos, int* Total, int BufLen) {
    FilterBankState& fb = FilterBank;
    try {
        // After a set-up that failed part-way some arrays may be missing:
        // then there is no filter bank to run, as before any set-up.
        const bool bank = fb.FirStates && fb.ZeroLevels && fb.Delta && fb.Baseline;
        const int ch = bank ? fb.ChannelCount : 0;
        if (fb.PrimeCount < 0) {                                       // 1
            fb.PrimeCount = wrapping_negate(fb.PrimeCount);
            prime(fb, ch, Ecg, Len, fb.PrimeCount);
        }
        int skip = 0;                                                  // 2
        if (ch > 0 && fb.PrimeCount > 0)
            skip = std::min(fb.PrimeCount / ch, frames_in(Len, ch)) * ch;
        short* raw = *RawBuf;                                          // 3
        short* filt = *FiltBuf;
        if (raw == nullptr || filt == nullptr || Ecg == nullptr) {    // 4
            report_saved_exception();
        } else if (ch > 0) {                                           // 5
            const int frames = (Len - skip) / ch;
            if (frames > 0)
                process(fb, Ecg, skip, frames, DoLP, DoHP,
                        Ring{raw, filt, Filled, Pos, Total, BufLen});
        }
    } catch (...) {
        // Every failure stops the call silently; the request is kept.
        return 0;
    }
    fb.PrimeCount = 0;                                                 // 6
    return 0;                                                          // 7
}

} // namespace ecgdsp
