/*
 * Correlates one channel with a sine and a cosine, so the tone's phase does not matter.
 */
#include "records/model/tone.hpp"

#include <cmath>

#include "dsp/det_math.hpp"

namespace ecgtool {

using ecgdsp::det_sin_turns;

double tone_mv(const std::vector<std::int16_t>& s, int channels, int rate, std::size_t first, int c, double f,
               double units_per_mv) {
    const std::size_t frames = s.size() / static_cast<std::size_t>(channels);
    // Whole seconds hold whole cycles of an integer f, so a constant offset cancels; 1250 frames
    // at rate 500 use 1000.
    const std::size_t n = (frames - first) / static_cast<std::size_t>(rate) * static_cast<std::size_t>(rate);
    double si = 0, co = 0;
    for (std::size_t k = first; k < first + n; ++k) {
        const double t = f * static_cast<double>(k) / rate;
        const double v = s[k * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        si = si + v * det_sin_turns(t);
        co = co + v * det_sin_turns(t + 0.25);
    }
    // Amplitude A gives a root of A * n / 2, hence the 2.
    return 2.0 * std::sqrt(si * si + co * co) / static_cast<double>(n) / units_per_mv;
}

} // namespace ecgtool
