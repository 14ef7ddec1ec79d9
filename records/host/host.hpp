// The host side of the library: every call of the five exported functions
// that ecgtool makes, with the buffers, ring state and record tree that a
// host owns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/progress.hpp"
#include "ecgdsp/ecgdsp.h"
#include "records/formats/container.hpp"
#include "records/model/compression_figures.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// Runs a library step; its failures become one-line errors naming the step.
template <typename F>
auto library_step(const std::string& where, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ecgdsp::FloatingPointError& e) {
        throw Error(where + ": " + e.what() + " (check the cut-offs, rate and zero levels)");
    } catch (const EListError& e) {
        throw Error(where + ": " + e.what());
    }
}

// The parameters come from the command line's requests, checked against
// the recording (commands/params.cpp); the options hold their defaults.
struct FilterParams {
    double lp = 0;          // Hz; 0 leaves the low-pass out
    double hp = 0;          // Hz
    double length = 0;      // FIR length, seconds
    bool baseline = false;  // false: no zero levels, no baseline stage
    std::vector<double> zero; // one per channel
};

// FIdAll over rec's samples, in place.
void host_filter_in_place(Recording& rec, const FilterParams& p, Progress& progress);
// FIdAll over a copy of rec's samples.
std::vector<std::int16_t> host_filter(const Recording& rec, const FilterParams& p, Progress& progress);

struct StreamParams {
    FilterParams filter;
    int block = 0;  // frames per acquisition block
    int mode = 0;
    bool do_lp = false, do_hp = false;
};

// Input samples that the first SetData call after a set-up takes to prime
// the FIR states and does not write: 8 x taps, whatever the channel count,
// where taps truncates rate x FIR length. Rounding that product to double
// never yields less, so this is the most the library takes.
std::size_t priming_samples(int rate, double fir_seconds);

struct StreamResult {
    std::vector<std::int16_t> filtered; // the filtered ring's stream (unless it went to a sink)
    long long first_frame = 0;          // input frame of the first written frame (after priming)
    int calls = 0;
};

// Takes the filtered stream block by block: interleaved samples, whole
// frames, the first of them at recording frame `frame`.
using SampleSink = std::function<void(const std::int16_t* samples, std::size_t count, long long frame)>;

// SetUpFilters, then SetData once per block of p.block frames into ring
// buffers, collecting what each call wrote (or handing it to sink).
StreamResult host_stream(const Recording& rec, const StreamParams& p, Progress& progress,
                         const SampleSink& sink = nullptr);
// The same with the input's `frames` frames taken from source block by
// block (rec describes them; its samples are not used).
StreamResult host_stream(const Recording& rec, std::size_t frames, FrameSource& source, const StreamParams& p,
                         Progress& progress, const SampleSink& sink);

struct PackParams {
    double lp = 0, hp = 0;
    double seconds = 0; // per record
    bool zero_given = true;
    std::array<double, ECGDSP_RECORD_CHANNELS> zero{};
    std::uint16_t container_version = kContainerVersion; // the packed file's form
    int level = kDefaultCodecLevel;                      // and its zstd level (version 3)
};

// The container's description of rec packed with p (no records).
Container container_of(const Recording& rec, const PackParams& p);
// The figures of packing rec into c, before any record: the real leads and
// the container's form.
CompressionFigures figures_of(const Recording& rec, const Container& c);

// Packs rec record by record, each through its own CompressEcgPackets call
// on a tree of that record alone (the compressor treats records one by
// one, so the bytes are those of one call over all), padding each to 8
// channels on its own: memory of one record beyond rec. Each packed record
// goes to `record` as it is done. The library's progress texts read as
// those of one call over all records ("record i from n").
void host_pack_each(const Recording& rec, const PackParams& p, Progress& progress,
                    const std::function<void(const PackedRecord&)>& record);

// DeCompressEcgPackets over record `index` (1-based) of `count`: its
// 8-channel samples; progress as for host_pack_each.
std::vector<std::int16_t> host_unpack_one(const PackedRecord& r, std::size_t index, std::size_t count,
                                          Progress& progress);

// What the compressor packs: each unmarked record filtered as it filters it
// (FIdAll with ECGDSP_RECORD_CHANNELS channels, FiltL
// ECGDSP_RECORD_FIR_SECONDS and the pack parameters).
std::vector<std::int16_t> host_filter_records(const std::vector<std::int16_t>& eight,
                                              const std::vector<std::uint32_t>& lengths, int rate,
                                              const PackParams& p);

} // namespace ecgtool
