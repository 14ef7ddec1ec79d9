// Whole-record filtering in place.
#pragma once

namespace ecgdsp {

// Low-pass (when lp != 0) with delay compensation and baseline stage (when
// zero is non-null) over len interleaved samples of ch channels. Returns 1.
int fid_all(short* ecg, int len, int ch, int pps, double lp, double hp, double filt_seconds,
            const double* zero, void* TP, void* funk);

} // namespace ecgdsp
