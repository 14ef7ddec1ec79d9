// Whole-record filtering in place.
#pragma once

namespace ecgdsp {

// Low-pass (when LP != 0) with delay compensation and baseline stage (when
// Zero is non-null) over Len interleaved samples of Ch channels. Returns 1.
int fid_all(short* Ecg, int Len, int Ch, int PPS, double LP, double HP, double FiltL,
            const double* Zero, void* TP, void* funk);

} // namespace ecgdsp
