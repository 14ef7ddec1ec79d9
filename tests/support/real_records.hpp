// The tests' reader of the real recordings (shared_data.hpp): a WFDB record
// whose signals share one signal file of format 16 or 212, as stored 16-bit
// digital samples, interleaved by frame. Independent of ecgtool's reader on
// purpose: the library's tests do not depend on the tool.
#pragma once

#include <string>
#include <vector>

namespace ecgdsp::testing {

struct RealRecord {
    int signals = 0;
    int rate = 0;                // samples per second of each signal
    std::vector<short> samples;  // frames * signals, interleaved
    std::vector<int> adc_zero;   // per signal, from the header
    int frames() const { return signals > 0 ? static_cast<int>(samples.size()) / signals : 0; }
};

// The record at base (base.hea and its signal file); no signals when it
// cannot be read or has another layout.
RealRecord read_wfdb_record(const std::string& base);

// A record of the shared data with each signal's ADC zero taken off: MIT-BIH
// record 100 (2 signals at 360 Hz, format 212, zero 1024) and test01_00s (4
// signals at 500 Hz, format 16, zero 0).
RealRecord record_100();
RealRecord record_test01_00s();

// frames frames of an 8-channel record block: channel c carries signal
// c mod signals of the recording, from its first frame on.
std::vector<short> as_eight_channels(const RealRecord& r, int frames);

} // namespace ecgdsp::testing
