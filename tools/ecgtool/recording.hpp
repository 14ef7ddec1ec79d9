// A multichannel recording in memory: interleaved 16-bit samples with what
// is known about each channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ecgtool {

struct ChannelInfo {
    std::string name;         // description, e.g. "MLII"
    double gain = 0.0;        // ADC units per physical unit; 0 = not known
    int baseline = 0;         // ADC value of 0 physical units
    int adc_zero = 0;         // ADC value at the middle of the converter's range
    int adc_resolution = 16;  // bits
    std::string units = "mV"; // physical units of the gain

    // Physical unit in microvolts, or 0 when the units are not a voltage.
    double microvolts_per_unit() const;
    bool calibrated() const { return gain > 0.0 && microvolts_per_unit() > 0.0; }
};

struct Recording {
    std::string name;
    int rate = 0;                      // frames per second
    std::vector<ChannelInfo> channels;
    std::vector<std::int16_t> samples; // frames x channels, interleaved
    std::vector<std::string> comments; // header comment lines, without '#'

    int channel_count() const { return static_cast<int>(channels.size()); }
    std::size_t frames() const { return channels.empty() ? 0 : samples.size() / channels.size(); }
    std::int16_t at(std::size_t frame, int channel) const {
        return samples[frame * channels.size() + static_cast<std::size_t>(channel)];
    }
};

} // namespace ecgtool
