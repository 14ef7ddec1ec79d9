// Whole-record filtering of a group of channels side by side: the low-pass
// and the baseline stage of up to eight channels in one pass over the
// frames, in place.
#pragma once

#include <vector>

#include "dsp/aligned.hpp"
#include "dsp/fir.hpp"

namespace ecgdsp {

// The channels of a group: n (1 to 8) consecutive channels from first of a
// block of ch interleaved channels.
struct ChannelGroup {
    int first;
    int n;
};

// The working storage of the groups of one call, allocated once before the
// first group runs, so that nothing fails once samples are written.
class GroupPass {
public:
    GroupPass();

    // Filters frames frames of the group's channels in place through
    // firs[c] (firs null: no low-pass) and the baseline stage of zero levels
    // zero[c], each estimate starting at 0, storing each result as a 16-bit
    // sample whose value the update takes, and takes a delay of delay frames
    // out as whole-record filtering does (the channel moves delay frames
    // toward the start, its last delay frames repeat its last sample): for
    // each channel bit for bit what baseline_pass and the delay
    // compensation make of it in the plain arithmetic. Only for channels
    // for which baseline_is_exact holds (with the stored sample fed back);
    // nothing fails.
    void run(FirState* firs, short* ecg, int ch, ChannelGroup group, int frames, int delay,
             const double* zero, double divisor);

private:
    std::vector<double, AlignedAllocator<double>> lanes_;  // two rounds of outputs, lane by lane
};

} // namespace ecgdsp
