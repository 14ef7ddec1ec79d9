/*
 * Resolves a comma-separated lead choice to channel indices and converts interleaved samples
 * between a recording's own channel count and the fixed kRecordChannels layout. One index list
 * drives both the channels and the samples of a selection, so the two stay matched. Padding and
 * stripping undo each other, but the block does not store how many channels are real: the caller
 * has to pass that count back.
 */
#include "records/model/leads.hpp"

#include <algorithm>
#include <cmath>

#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

namespace {

std::string lead_list(const Recording& rec) {
    std::string out;
    for (int c = 0; c < rec.channel_count(); ++c) {
        out += (c ? ", " : "") + rec.channels[static_cast<std::size_t>(c)].name;
    }
    return out;
}

// Names are tried before numbers, so a lead named "1" wins over index 1. Of two leads with the
// same name the first is found; the second can only be reached by index.
int find_lead(const Recording& rec, const std::string& want) {
    for (int c = 0; c < rec.channel_count(); ++c) {
        if (rec.channels[static_cast<std::size_t>(c)].name == want) return c;
    }
    const auto index = parse_integer(want);
    if (index && *index >= 0 && *index < rec.channel_count()) return static_cast<int>(*index);
    throw Error(rec.name + ": no lead '" + want + "' (leads: " + lead_list(rec) + ")");
}

} // namespace

std::vector<int> pick_leads(const Recording& rec, const std::string& wanted) {
    std::vector<int> picked;
    if (wanted.empty()) {
        for (int c = 0; c < rec.channel_count(); ++c) picked.push_back(c);
        return picked;
    }
    std::size_t pos = 0;
    // The <= lets a trailing comma show up as an empty item: "I," has size 2, pos becomes 2 and
    // the loop runs once more and throws.
    while (pos <= wanted.size()) {
        std::size_t comma = wanted.find(',', pos);
        if (comma == std::string::npos) comma = wanted.size();
        const std::string item = wanted.substr(pos, comma - pos);
        if (item.empty()) throw UsageError("--leads: empty lead in '" + wanted + "'");
        const int c = find_lead(rec, item);
        // Indices are compared, not text, so "MLII,0" is refused too when MLII is channel 0.
        if (std::find(picked.begin(), picked.end(), c) != picked.end()) {
            throw UsageError("--leads: lead '" + item + "' chosen twice");
        }
        picked.push_back(c);
        pos = comma + 1;
    }
    return picked;
}

Recording select_leads(const Recording& rec, const std::string& wanted) {
    if (wanted.empty()) return rec;
    const std::vector<int> picked = pick_leads(rec, wanted);
    // header_only carries no wide samples, so a selection has just the 16-bit view; an empty
    // wanted copies everything.
    Recording out = rec.header_only();
    for (int c : picked) out.channels.push_back(rec.channels[static_cast<std::size_t>(c)]);
    const std::size_t frames = rec.frames();
    out.samples.resize(frames * picked.size());
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::size_t j = 0; j < picked.size(); ++j) out.samples[k * picked.size() + j] = rec.at(k, picked[j]);
    }
    return out;
}

std::vector<std::int16_t> pad_to_eight(const Recording& rec) { return pad_to_eight(rec, 0, rec.frames()); }

std::vector<std::int16_t> pad_to_eight(const Recording& rec, std::size_t first, std::size_t frames) {
    const int n = rec.channel_count();
    if (n > kRecordChannels) {
        throw Error(rec.name + ": " + std::to_string(n) + " leads; records hold " + std::to_string(kRecordChannels) +
                    ", choose them with --leads");
    }
    // The zero fill is what makes the unused channels flat. The caller keeps first + frames within
    // rec.frames(), as at() checks no bounds.
    std::vector<std::int16_t> out(frames * kRecordChannels, 0);
    for (std::size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < n; ++c) out[k * kRecordChannels + static_cast<std::size_t>(c)] = rec.at(first + k, c);
    }
    return out;
}

// real must lie within 0 to kRecordChannels; an incomplete last frame is dropped by the division.
std::vector<std::int16_t> take_real(const std::vector<std::int16_t>& eight, int real) {
    const std::size_t frames = eight.size() / kRecordChannels;
    std::vector<std::int16_t> out(frames * static_cast<std::size_t>(real));
    for (std::size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < real; ++c) {
            out[k * static_cast<std::size_t>(real) + static_cast<std::size_t>(c)] =
                eight[k * kRecordChannels + static_cast<std::size_t>(c)];
        }
    }
    return out;
}

void set_baselines(Recording& rec, const std::vector<double>& zero) {
    for (std::size_t c = 0; c < rec.channels.size() && c < zero.size(); ++c) {
        // Halves round up, also below zero: -2.5 gives -2.
        rec.channels[c].baseline = static_cast<int>(std::floor(zero[c] + 0.5));
    }
}

std::vector<std::uint32_t> record_lengths(std::size_t frames, int rate, double seconds) {
    const double per = std::floor(seconds * rate);
    // Written as !(per >= 1) so that NaN is refused as well.
    if (!(per >= 1) || per > 0x1FFFFFFF / 16) throw UsageError("--seconds gives records of no frames or too many");
    const auto step = static_cast<std::size_t>(per);
    std::vector<std::uint32_t> out;
    // 1000 frames at 360 Hz and 1 s give 360, 360, 280; no frames give an empty list.
    for (std::size_t at = 0; at < frames; at += step) out.push_back(static_cast<std::uint32_t>(std::min(step, frames - at)));
    return out;
}

} // namespace ecgtool
