// The host side of the library: every call of the five exported functions
// that ecgtool makes, with the buffers, ring state and record tree that a
// host owns.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "container.hpp"
#include "progress.hpp"
#include "recording.hpp"

namespace ecgtool {

struct FilterParams {
    double lp = 40.0;       // Hz; 0 leaves the low-pass out
    double hp = 0.5;        // Hz
    double length = 0.2;    // FIR length, seconds
    bool baseline = true;   // false: no zero levels, no baseline stage
    std::vector<double> zero; // one per channel
};

// FIdAll over a copy of rec's samples.
std::vector<std::int16_t> host_filter(const Recording& rec, const FilterParams& p, Progress& progress);

struct StreamParams {
    FilterParams filter;
    int block = 250;  // frames per acquisition block
    int mode = 0;
    bool do_lp = true, do_hp = true;
};

struct StreamResult {
    std::vector<std::int16_t> filtered; // the filtered ring's stream
    std::vector<std::int16_t> raw;      // the raw ring's stream
    long long first_frame = 0;          // input frame of the first written frame (after priming)
    int calls = 0;
};

// SetUpFilters, then SetData once per block of p.block frames into ring
// buffers, collecting what each call wrote.
StreamResult host_stream(const Recording& rec, const StreamParams& p, Progress& progress);

struct PackParams {
    double lp = 40.0, hp = 0.5;
    double seconds = 10.0; // per record
    bool zero_given = true;
    std::array<double, 8> zero{};
};

// The 8-channel samples as records of the tree, CompressEcgPackets, and the
// packed records as a container.
Container host_pack(const Recording& rec, const std::vector<std::int16_t>& eight, const PackParams& p,
                    Progress& progress);

// DeCompressEcgPackets over the container's records: 8-channel samples.
std::vector<std::int16_t> host_unpack(const Container& c, Progress& progress);

// What the compressor packs: each unmarked record filtered as it filters it
// (FIdAll with Ch 8 and FiltL 0.2, the pack parameters).
std::vector<std::int16_t> host_filter_records(const std::vector<std::int16_t>& eight,
                                              const std::vector<std::uint32_t>& lengths, int rate,
                                              const PackParams& p);

} // namespace ecgtool
