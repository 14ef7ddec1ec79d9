// Whole-record filtering in place.
#pragma once

namespace ecgdsp {

// How the channels may be filtered: in groups side by side wherever nobody
// can see the order (no progress text can be sent and no channel can fail),
// or always one after the other.
enum class Grouping { kWhereUnseen, kNever };

// Low-pass (when lp != 0) with delay compensation and baseline stage (when
// zero is non-null) over len interleaved samples of ch channels. Returns 1.
// The grouping changes speed only, never a result.
int fid_all(short* ecg, int len, int ch, int pps, double lp, double hp, double filt_seconds,
            const double* zero, void* TP, void* funk, Grouping grouping = Grouping::kWhereUnseen);

} // namespace ecgdsp
