// Inline parts of the FIR filter: the per-sample step and the block form.
#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/dot.hpp"
#include "dsp/fir.hpp"

namespace ecgdsp {

namespace fir_detail {

inline bool tame(double x, double safe) { return std::fabs(x) <= safe; }  // false for NaN

// Moves the newest window-1 samples to the front once the buffer is full.
inline void wrap_history(FirState* s) {
    if (s->pos < static_cast<int>(s->buffer.size())) return;
    const int keep = s->window - 1;
    std::copy(s->buffer.end() - keep, s->buffer.end(), s->buffer.begin());
    s->pos = keep;
}

// One sample through a set-up state.
inline double step(FirState* s, double x) {
    if (!tame(x, s->safeInput)) s->wildLeft = s->window;
    s->buffer[static_cast<std::size_t>(s->pos)] = x;
    const double* w = s->buffer.data() + (s->pos - (s->window - 1));
    double y;
    if (s->wildLeft > 0) {
        y = dot_checked(s->taps.data(), w, s->window, s->window - s->tapCount);
        --s->wildLeft;
    } else {
        y = dot(s->taps.data(), w, s->window);
    }
    ++s->pos;
    wrap_history(s);
    return y;
}

} // namespace fir_detail

template <typename Source, typename Sink>
void fir_run(FirState* s, int n, Source src, Sink sink) {
    if (!s->setup) {
        for (int i = 0; i < n; ++i) sink(i, src(i));
        return;
    }
    const int taps = s->window;
    int i = 0;
    while (i < n) {
        // Take a run of inputs into the free part of the history buffer.
        const int run = std::min(n - i, static_cast<int>(s->buffer.size()) - s->pos);
        double* b = s->buffer.data() + s->pos;
        bool all_tame = s->wildLeft == 0;
        for (int j = 0; j < run; ++j) {
            b[j] = src(i + j);
            all_tame = all_tame && fir_detail::tame(b[j], s->safeInput);
        }
        if (!all_tame) {
            // Rare: huge or non-finite values; the checked per-sample path.
            for (int j = 0; j < run; ++j) sink(i + j, fir_detail::step(s, b[j]));
            i += run;
            continue;
        }
        const double* w = b - (taps - 1);
        // The next four outputs are computed before the last four are
        // delivered, so that their independent work overlaps the sink's.
        int j = 0;
        double y[4], next[4];
        if (run >= 4) dot4(s->taps.data(), w, taps, y);
        for (; j + 4 <= run; j += 4) {
            const bool more = j + 8 <= run;
            if (more) dot4(s->taps.data(), w + j + 4, taps, next);
            sink(i + j, y[0]);
            sink(i + j + 1, y[1]);
            sink(i + j + 2, y[2]);
            sink(i + j + 3, y[3]);
            if (more) std::copy(next, next + 4, y);
        }
        for (; j < run; ++j) sink(i + j, dot(s->taps.data(), w + j, taps));
        s->pos += run;
        fir_detail::wrap_history(s);
        i += run;
    }
}

} // namespace ecgdsp
