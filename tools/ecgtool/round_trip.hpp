// The compression round trip in memory: pack, serialise and parse the
// container, unpack, and the quality of the restored records against the
// records as the compressor filtered them.
#pragma once

#include <cstdint>
#include <vector>

#include "container.hpp"
#include "host.hpp"
#include "recording.hpp"
#include "stats.hpp"

namespace ecgtool {

struct RoundTrip {
    Container container;
    Bytes file;
    std::vector<std::uint32_t> lengths; // frames of each record
    std::vector<std::int16_t> eight, packed_x, restored;
    std::vector<ErrorSums> lead_errors; // the recording's leads (not the padding)
    ErrorSums all;
};

RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress);

} // namespace ecgtool
