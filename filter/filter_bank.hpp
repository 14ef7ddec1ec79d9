// Streaming filter banks: the process-wide one behind the exported
// functions, and any number of others that a host of its own keeps.
#pragma once

#include <memory>

#include "dsp/fir.hpp"
#include "dsp/fir_group.hpp"
#include "dsp/det_math.hpp"

namespace ecgdsp {

struct FilterBankState {
    std::unique_ptr<FirState[]> fir_states;  // channel_count records; null while no bank exists
    int channel_count = 0;
    std::unique_ptr<double[]> zero_levels;
    int mode = 0;
    std::unique_ptr<double[]> delta;
    std::unique_ptr<double[]> baseline;
    double hp_divisor = 0.0;
    int prime_count = 0;  // negative: priming of -prime_count samples is pending
    // One group per eight channels from channel 0 (channel_count / 8), whose
    // FIRs streaming runs side by side; null where a set-up did not get so
    // far. After such a run the group's FIR states are behind it until
    // streaming brings them up to date (FirGroup::catch_up), which it does
    // before it runs them by any other path.
    std::unique_ptr<FirGroup[]> fir_groups;
};

// The bank of SetUpFilters and SetData. Zero at load (constant-initialised static storage). Released at unload:
// on Windows by DllMain at process detach (api/dllmain_win32.cpp),
// elsewhere by its static destructor when the shared object is unloaded or
// the process exits. No ELF destructor calls release_filter_bank(process_bank): when the
// library was dlopen'ed and is still loaded at exit, the static destructors
// run before the ELF destructors, and the release would free the arrays a
// second time.
extern FilterBankState process_bank;

// 2*pi and 1.035 as the baseline divisor uses them.
constexpr double kTwoPi = 2 * kPi;
constexpr double kBaselineFactor = 1.035;

// 20*pps / (2*pi*hp*1.035), evaluated step by step with checked arithmetic:
// hp == 0 raises DivideByZeroError, an hp so small that the divisor leaves
// the double range raises OverflowError.
double baseline_divisor(int pps, double hp);

// Rebuilds bank. Returns 1; failures leave it as exceptions with the earlier
// steps in effect.
int set_up_filters(FilterBankState& bank, double lp, double hp, int pps, double filt_seconds, int ch,
                   const double* zero, int mode);

// Frees every FIR state that is set up and the per-channel arrays. Safe in
// any state, also after a set-up that failed part-way or when none was made.
void release_filter_bank(FilterBankState& bank);

} // namespace ecgdsp
