// Steps of the packing of one record, shared with the reconstruction and
// with the tests.
#pragma once

#include "compress/packed_layout.hpp"

namespace ecgdsp {

// n <- the largest power of two not above n; 1 when n <= 1.
void pow2_floor(int* n);

// dst[k] <- samples[8k + c] for k < count / 8.
void extract_channel(const short* samples, int count, int c, short* dst);

// Sets to 0 every one of the K values whose magnitude lies below a
// divisor-th of their mean magnitude (-32768 counting as 32768); a magnitude
// equal to that threshold survives. Does nothing for K < 1.
void threshold_coeffs(short* v, int K, int divisor);

// packed[layout.offset(c, j)] <- src[j] for j < layout.kept.
void place_block(short* packed, const PackedLayout& layout, int c, const short* src);

} // namespace ecgdsp
