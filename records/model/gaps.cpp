/*
 * Finds, records, restores and works around gaps, the samples equal to kGapSample in interleaved
 * 16-bit data. GapRuns turns them into runs of frames with the same set of missing channels, and
 * put_gaps() writes such runs back into a block. filter_between_gaps() and bridge_gaps() go
 * channel by channel: the first filters the stretches between gaps separately, the second replaces
 * the gaps with interpolated values, so runs must be collected before bridging if the gaps are to
 * be put back.
 */
#include "records/model/gaps.hpp"

#include <algorithm>

#include "records/base/text_parse.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

bool has_gaps(const std::int16_t* samples, std::size_t count) {
    return std::find(samples, samples + count, kGapSample) != samples + count;
}

void GapRuns::add(const std::int16_t* samples, std::size_t frames) {
    const auto ch = static_cast<std::size_t>(channels_);
    for (std::size_t f = 0; f < frames; ++f, ++next_) {
        std::uint64_t missing = 0;
        for (std::size_t c = 0; c < ch; ++c) {
            if (samples[f * ch + c] == kGapSample) missing |= std::uint64_t{1} << c;
        }
        // An open_ with 0 frames means that no run is open. Frames whose masks are 1, 1, 3, 0 give
        // the runs {0, 2, 1} and {2, 1, 3}; the last frame closes the second and leaves none open.
        if (open_.frames > 0 && missing == open_.channels) {
            ++open_.frames;
            continue;
        }
        if (open_.frames > 0) done_.push_back(open_);
        open_ = GapRun{next_, missing ? 1u : 0u, missing};
    }
}

std::vector<GapRun> GapRuns::runs() const {
    std::vector<GapRun> out = done_;
    // The open run is added to the copy alone, so a later add() can still extend it.
    if (open_.frames > 0) out.push_back(open_);
    return out;
}

std::vector<GapRun> gap_runs(const std::int16_t* samples, std::size_t frames, int channels) {
    GapRuns runs(channels);
    runs.add(samples, frames);
    return runs.runs();
}

void put_gaps(std::int16_t* samples, std::size_t frames, int channels, std::uint64_t first,
              const std::vector<GapRun>& runs) {
    const auto ch = static_cast<std::size_t>(channels);
    const std::uint64_t end = first + frames;
    for (const GapRun& g : runs) {
        // Clips the run to the block: a run over [900, 1100) in a block [1000, 1500) sets frames
        // 1000 to 1099. A run wholly outside gives from >= to and sets nothing.
        const std::uint64_t from = std::max(g.first, first), to = std::min(g.first + g.frames, end);
        for (std::uint64_t f = from; f < to; ++f) {
            for (std::size_t c = 0; c < ch; ++c) {
                if (g.channels >> c & 1) samples[(f - first) * ch + c] = kGapSample;
            }
        }
    }
}

std::string first_gap_text(const std::int16_t* samples, std::size_t count, const std::vector<ChannelInfo>& channels,
                           double rate, std::uint64_t first) {
    const std::size_t ch = channels.size();
    const std::int16_t* at = std::find(samples, samples + count, kGapSample);
    if (ch == 0 || at == samples + count) return "";
    // Rounds down to the whole frame, so that the loop below names all channels missing in it:
    // with 2 channels, sample 7 lies in frame 3.
    const auto frame = static_cast<std::size_t>(at - samples) / ch;
    std::string names;
    for (std::size_t c = 0; c < ch; ++c) {
        if (samples[frame * ch + c] == kGapSample) names += (names.empty() ? "" : ",") + channels[c].name;
    }
    const std::uint64_t f = first + frame;
    return "frame " + std::to_string(f) + " (" + format_number(static_cast<double>(f) / rate) + " s), " + names;
}

// Seconds are counted at exact_rate where it is positive, else at the nominal rate.
std::string first_gap_text(const Recording& rec) {
    return first_gap_text(rec.samples.data(), rec.samples.size(), rec.channels,
                          rec.exact_rate > 0 ? rec.exact_rate : static_cast<double>(rec.rate));
}

void filter_between_gaps(std::int16_t* samples, std::size_t frames, int channels, const StretchFilter& filter) {
    const auto ch = static_cast<std::size_t>(channels);
    std::vector<std::int16_t> one;
    for (std::size_t c = 0; c < ch; ++c) {
        std::size_t f = 0;
        while (f < frames) {
            while (f < frames && samples[f * ch + c] == kGapSample) ++f;
            const std::size_t first = f;
            while (f < frames && samples[f * ch + c] != kGapSample) ++f;
            // The scan over gaps stops at a value or at the end, so an empty stretch means the
            // channel is finished.
            if (f == first) break;
            one.resize(f - first);
            for (std::size_t k = first; k < f; ++k) one[k - first] = samples[k * ch + c];
            filter(one.data(), one.size(), static_cast<int>(c));
            // A filtered value that lands on the gap value would read as a gap.
            for (std::size_t k = first; k < f; ++k) {
                samples[k * ch + c] = std::max<std::int16_t>(one[k - first], kGapSample + 1);
            }
        }
    }
}

// Works in place, one channel at a time. A gap run is taken in full before it is written, so the
// values on both sides of it are recorded ones.
void bridge_gaps(std::int16_t* samples, std::size_t frames, int channels, std::int16_t none) {
    const auto ch = static_cast<std::size_t>(channels);
    for (std::size_t c = 0; c < ch; ++c) {
        const auto at = [&](std::size_t f) -> std::int16_t& { return samples[f * ch + c]; };
        std::size_t f = 0;
        bool before = false; // a value before the gap
        while (f < frames) {
            if (at(f) != kGapSample) {
                before = true;
                ++f;
                continue;
            }
            const std::size_t first = f;
            while (f < frames && at(f) == kGapSample) ++f;
            const bool after = f < frames;
            // A gap at the start takes the value after it for both ends and one at the end the
            // value before it, which gives a flat line.
            const int a = before ? at(first - 1) : after ? at(f) : none;
            const int b = after ? at(f) : a;
            // Counts the steps from value to value, one more than the gap's frames: 100, three
            // gaps, 200 gives span 4 and the values 125, 150, 175.
            const auto span = static_cast<long long>(f - first + 1);
            for (std::size_t k = first; k < f; ++k) {
                // In 64 bits because the product with b - a, which can reach 65534, would overflow
                // an int in a long gap.
                const auto i = static_cast<long long>(k - first + 1);
                at(k) = static_cast<std::int16_t>(a + (b - a) * i / span);
            }
        }
    }
}

} // namespace ecgtool
