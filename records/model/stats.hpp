// Reconstruction quality: PRD and PRDN per lead and over all leads.
//   PRD  = 100 sqrt( sum (x - r)^2 / sum x^2 )
//   PRDN = 100 sqrt( sum (x - r)^2 / sum (x - mean x)^2 )
// x the samples that were packed, r the restored ones. Over all leads the
// sums of every lead are added (each lead's own mean removed for PRDN).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ecgtool {

struct ErrorSums {
    std::int64_t n = 0;
    std::int64_t sum_x = 0;
    std::int64_t sum_x2 = 0;
    std::int64_t sum_err2 = 0;
    int max_err = 0; // largest |x - r| in ADC units
    double dev2 = 0; // sum (x - mean x)^2, exact up to the final rounding

    void add(const ErrorSums& o);
    double prd() const;  // NaN when sum x^2 is 0
    double prdn() const; // NaN when the lead is flat
};

// Sums of channel c of two interleaved blocks of `channels` channels.
ErrorSums compare_channel(const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& r, int channels,
                          int c);

// The same gathered block by block: add_channel adds a block's n and sums
// (not dev2); finish_deviation then sets dev2 from the totals, so that the
// figures equal those of compare_channel over all blocks at once.
void add_channel(ErrorSums& s, const std::vector<std::int16_t>& x, const std::vector<std::int16_t>& r, int channels,
                 int c);
void finish_deviation(ErrorSums& s);

} // namespace ecgtool
