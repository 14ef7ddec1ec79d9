// Steps of the packing of one record, shared with the reconstruction and
// with the tests.
#pragma once

namespace ecgdsp {

// Channels of every record block.
constexpr int kRecordChannels = 8;

// n <- the largest power of two not above n; 1 when n <= 1.
void Pow2Floor(int* n);

// dst[k] <- samples[8k + c] for k < count / 8.
void ExtractChannel(const short* samples, int count, int c, short* dst);

// Sets to 0 every one of the K values whose magnitude lies below a
// divisor-th of their mean magnitude (-32768 counting as 32768); a magnitude
// equal to that threshold survives. Does nothing for K < 1.
void ThresholdCoeffs(short* v, int K, int divisor);

// packed[c*K + j] <- src[j] for j < K.
void PlaceBlock(short* packed, int K, int c, const short* src);

} // namespace ecgdsp
