// The amplitude of one tone in a recorded channel (the demo's mains figure).
#pragma once

#include <cstdint>
#include <vector>

namespace ecgtool {

// Amplitude of the f Hz component of channel c of interleaved samples s
// (`channels` channels at `rate`), in mV at units_per_mv, from its sine and
// cosine correlations over the whole seconds from frame `first` on.
double tone_mv(const std::vector<std::int16_t>& s, int channels, int rate, std::size_t first, int c, double f,
               double units_per_mv);

} // namespace ecgtool
