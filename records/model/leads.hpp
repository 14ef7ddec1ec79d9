// Lead selection, and the eight-channel layout of the records that the
// compressor packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ecgdsp/ecgdsp.h"
#include "records/model/recording.hpp"

namespace ecgtool {

// Channels of a record's "Data" block, as the library's header states.
constexpr int kRecordChannels = ECGDSP_RECORD_CHANNELS;

// The leads named in wanted, in that order: a comma-separated list of lead
// names or 0-based indices ("MLII,V5", "0,1"). An empty wanted keeps all.
// The indices of the leads named in wanted, in that order (all leads when
// wanted is empty); rec needs only its channels' names.
std::vector<int> pick_leads(const Recording& rec, const std::string& wanted);

Recording select_leads(const Recording& rec, const std::string& wanted);

// rec's frames as eight interleaved channels: rec's channels first, then
// flat channels of value 0 (at most eight channels may come in).
std::vector<std::int16_t> pad_to_eight(const Recording& rec);
// The same of `frames` frames from frame `first`.
std::vector<std::int16_t> pad_to_eight(const Recording& rec, std::size_t first, std::size_t frames);

// Channels [0, real) of an eight-channel block, as rec's samples.
std::vector<std::int16_t> take_real(const std::vector<std::int16_t>& eight, int real);

// The baseline stage pulls slow components to the zero levels: they become
// the output's 0 physical units (the channels' baselines, rounded).
void set_baselines(Recording& rec, const std::vector<double>& zero);

// Frames of each record when frames are cut into records of `seconds`
// (the last one shorter); UsageError when a record would hold no frame.
std::vector<std::uint32_t> record_lengths(std::size_t frames, int rate, double seconds);

} // namespace ecgtool
