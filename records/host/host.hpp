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
// FIdAll over frames of interleaved samples with gaps, in place: each
// channel's stretches between the gaps on their own (filter_between_gaps),
// the gaps left as they are; without progress texts. Samples without gaps
// are filtered as one, as host_filter_in_place filters them.
void host_filter_between_gaps(std::int16_t* samples, std::size_t frames, int channels, int rate, const FilterParams& p);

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

// The attribute token of a record that is filtered already: the compressor
// packs such a record as it is.
constexpr char kFilteredToken[] = "IntelFilter";

// The most frames one FIdAll call over 8-channel records takes (its Len is
// an int): a recording is filtered as one in spans of whole records of at
// most this many frames.
constexpr std::size_t kMaxFilterSpanFrames = 0x7FFFFFFF / ECGDSP_RECORD_CHANNELS;

// The 8-channel records of rec as pack hands them to CompressEcgPackets,
// asked for in record order. A container form that filters the recording
// as one (ContainerVersion::filtered_as_one) has the whole recording
// filtered by FIdAll across record boundaries (ECGDSP_RECORD_CHANNELS
// channels, FiltL ECGDSP_RECORD_FIR_SECONDS, p's cut-offs and zero levels;
// in spans of whole records when it is longer than kMaxFilterSpanFrames)
// and hands each record marked as filtered, so that no record starts the
// filter cold; older forms hand each record as it is, unmarked, and the
// compressor filters it on its own. Memory: one span at 8 channels.
class PackRecords {
public:
    PackRecords(const Recording& rec, const PackParams& p);
    // The attribute text the records are handed with.
    const std::string& attr() const { return attr_; }
    // The record of `frames` frames at frame `first`, all records before the
    // last being `record_frames` long: as handed to the compressor...
    std::vector<std::int16_t> handed(std::size_t first, std::size_t frames, std::size_t record_frames);
    // ...and as the compressor packs it, filtered: what its restored
    // samples approximate.
    std::vector<std::int16_t> packed(std::size_t first, std::size_t frames, std::size_t record_frames);

private:
    const Recording& rec_;
    const PackParams& p_;
    bool as_one_;
    std::string attr_;
    std::size_t span_first_ = 0, span_frames_ = 0; // the span filtered in span_
    std::vector<std::int16_t> span_;
};

// CompressEcgPackets over one record, `eight` as PackRecords::handed gives
// it (ECGDSP_RECORD_CHANNELS channels, interleaved), record `index`
// (1-based) of `count`, on a tree of that record alone (the compressor
// treats records one by one, so the bytes are those of one call over
// all); handed with `attr`, as PackRecords::attr gives it. The library's
// progress texts read as those of one call over all records ("record i
// from n"). The compressor keeps no state between calls: records may be
// packed on several threads at once.
PackedRecord host_pack_one(const std::vector<std::int16_t>& eight, const std::string& attr, std::size_t index,
                           std::size_t count, const PackParams& p, int rate, Progress& progress);

// The text the library sends before record `index` of `count` ("VERB
// record i from n - "), to `progress`: for records packed or restored on
// other threads, whose own texts are not shown, as each is written.
void host_record_text(Progress& progress, const char* verb, std::size_t index, std::size_t count);

// DeCompressEcgPackets over record `index` (1-based) of `count`: its
// 8-channel samples; progress as for host_pack_one. No state is kept
// between calls: records may be restored on several threads at once.
std::vector<std::int16_t> host_unpack_one(const PackedRecord& r, std::size_t index, std::size_t count,
                                          Progress& progress);

} // namespace ecgtool
