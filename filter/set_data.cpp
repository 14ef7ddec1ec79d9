#include "filter/set_data.hpp"

#include <algorithm>
#include <cstdint>

#include "dsp/checked_math.hpp"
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
void prime(FilterBankState& fb, const short* ecg, int len, int count) {
    const int ch = fb.ChannelCount;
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

void process(FilterBankState& fb, const short* ecg, int start, int frames, int doLP, int doHP,
             const Ring& ring) {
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

} // namespace

int set_data(int Len, int DoLP, int DoHP, const short* Ecg, short** RawBuf, short** FiltBuf,
             int* Filled, int* Pos, int* Total, int BufLen) {
    FilterBankState& fb = FilterBank;
    try {
        const int ch = fb.ChannelCount;
        if (fb.PrimeCount < 0) {                                       // 1
            fb.PrimeCount = wrapping_negate(fb.PrimeCount);
            prime(fb, Ecg, Len, fb.PrimeCount);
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
