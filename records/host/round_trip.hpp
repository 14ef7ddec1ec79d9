// The compression round trip in memory: pack into a container, read it
// back, unpack, and the quality of the restored records against the
// records as the compressor filtered them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "records/formats/container.hpp"
#include "records/host/host.hpp"
#include "records/model/compression_figures.hpp"
#include "records/model/recording.hpp"
#include "records/model/stats.hpp"

namespace ecgtool {

struct RoundTrip {
    std::vector<std::uint32_t> lengths; // frames of each record
    CompressionFigures sizes; // of the records, their packed blocks and the container they make (no input_bytes)
    // Frames [window_start, window_start + n) of what was packed (each record
    // filtered as the compressor filters it) and of what was restored: the
    // plot's window only, 8 channels.
    long long window_start = 0;
    std::vector<std::int16_t> packed_x, restored;
    int window_channels = 0; // of packed_x and restored: 8, or the leads of exact samples
    // Exact samples: packed_x is the input itself, and the samples restored
    // other than the input's (0: bit for bit).
    bool exact = false;
    std::uint64_t differing = 0;
    std::vector<ErrorSums> lead_errors; // the recording's leads (not the padding)
    ErrorSums all;
};

// Restores packed records one by one and compares each with the record as
// the compressor packed it, filtered (memory of one record, or of the span
// that PackRecords filters as one).
class RecordComparer {
public:
    RecordComparer(const Recording& rec, const PackParams& p);
    // Record `index` (1-based) of `count`, the next after those added:
    // its filtered 8-channel samples (x) and the restored ones.
    struct Pair {
        std::vector<std::int16_t> x, restored;
    };
    Pair add(const PackedRecord& r, std::size_t index, std::size_t count, Progress& progress);
    // The errors per lead (the recording's leads, not the padding) and over
    // all of them, once every record was added.
    std::vector<ErrorSums> lead_errors();
    ErrorSums all();
    long long next_frame() const { return at_; }

private:
    const Recording& rec_;
    PackRecords records_;
    std::size_t record_frames_ = 0; // of the first record
    std::vector<ErrorSums> lead_errors_;
    long long at_ = 0; // first frame of the next record
    bool finished_ = false;
};

// The samples of n that a restored recording gives otherwise than the
// input: its 16-bit samples x against back and, where the input holds
// values wider than 16 bits (wide_x and wide_back given), those as they are.
std::uint64_t differing_samples(const std::int16_t* x, const std::int16_t* back, std::size_t n,
                                const std::int32_t* wide_x = nullptr, const std::int32_t* wide_back = nullptr);

// Every record packed into a container in memory, then each read back,
// restored and compared with the record as the compressor filtered it (a
// container of exact samples: with the input's samples, value for value,
// values wider than 16 bits at their width):
// memory of the container (at most a quarter of the 8-channel records) and
// one record beyond rec. `window` is the frame range [first, last) to keep
// for a plot. threads: those that pack the records and restore exact ones
// (pack_container, RestoredFrames); the figures are the same for any.
RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress,
                     std::pair<long long, long long> window, std::size_t threads = 1);

} // namespace ecgtool
