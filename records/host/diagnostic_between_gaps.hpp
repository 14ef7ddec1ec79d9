// The diagnostic filters over a recording's samples, gaps kept apart. Inline:
// the diagnostic filters are the static library's, linked by the programs
// that call this (the shared library exports only the five functions).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ecgdsp/diagnostic_filters.hpp"
#include "records/model/gaps.hpp"

namespace ecgtool {

// The diagnostic filters over frames of interleaved samples in place, zero
// levels one per channel; where some are gaps, over each channel's
// stretches between them on their own (filter_between_gaps), the gaps left
// as they are.
inline void host_diagnostic_filter(std::int16_t* samples, std::size_t frames, int channels, int rate,
                                   const ecgdsp::DiagnosticSetting& s, const double* zero) {
    if (!has_gaps(samples, frames * static_cast<std::size_t>(channels))) {
        ecgdsp::filter_record(samples, frames, channels, rate, s, zero);
        return;
    }
    filter_between_gaps(samples, frames, channels, [&](std::int16_t* one, std::size_t n, int c) {
        ecgdsp::filter_record(one, n, 1, rate, s, &zero[c]);
    });
}

} // namespace ecgtool
