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

// The low-pass of a record and the working storage of its groups, allocated
// before the first group runs, so that nothing fails once samples are
// written.
class GroupPass {
public:
    // fir: a filter set up with the record's low-pass and nothing taken yet
    // (every channel's filter starts so), or null for no low-pass.
    explicit GroupPass(const FirState* fir);

    // Filters frames frames of the group's channels in place through the
    // low-pass and the baseline stage of zero levels zero[c], each estimate
    // starting at 0, storing each result as a 16-bit sample whose value the
    // update takes, and takes a delay of delay frames out as whole-record
    // filtering does (the channel moves delay frames toward the start, its
    // last delay frames repeat its last sample): for each channel bit for
    // bit what a FirState, baseline_pass and the delay compensation make of
    // it in the plain arithmetic. Only for channels for which
    // baseline_is_exact holds (with the stored sample fed back); nothing
    // fails.
    void run(short* ecg, int ch, ChannelGroup group, int frames, int delay, const double* zero,
             double divisor);

private:
    std::vector<double> taps_;  // the window's taps; empty: no low-pass
    int pad_ = 0;               // zero taps in front
    // Per four channels, the newest window - 1 inputs and a round's inputs,
    // interleaved.
    std::vector<double, AlignedAllocator<double>> windows_;
    std::vector<double, AlignedAllocator<double>> lanes_;  // two rounds of outputs, lane by lane
};

} // namespace ecgdsp
