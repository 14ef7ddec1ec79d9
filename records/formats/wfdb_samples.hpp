// The samples of a WFDB record at their own width: frame by frame, each
// signal's samples of the frame in header order (several where a signal has
// several samples per frame), single records and multi-segment ones. The
// readers of recordings and `samples` build on it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "records/formats/wfdb.hpp"

namespace ecgtool {

// A missing sample: the format's invalid value, a null segment, a signal
// that a segment lacks.
constexpr std::int32_t kWfdbMissing = std::numeric_limits<std::int32_t>::min();

// The samples of one single-segment record.
class WfdbSegmentSamples {
public:
    // Checks what the signal files hold against the header (without a
    // length, the shortest file sets it); nothing is read yet.
    WfdbSegmentSamples(const WfdbHeader& h, const std::string& origin, SignalFiles& files);
    ~WfdbSegmentSamples();

    long long frames() const;
    std::size_t frame_samples() const; // samples of one frame, all signals
    // Frames [first, first + n) into out (n * frame_samples() values).
    void read(long long first, std::size_t n, std::int32_t* out);
    // Checksum mismatches once every frame was read from the first on.
    std::vector<std::string> checksum_notes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A record's samples, single or multi-segment. The signals are the
// record's (a multi-segment record's layout); segments are opened one at a
// time as the frames reach them.
class WfdbSamples {
public:
    WfdbSamples(WfdbHeader h, std::string origin, SignalFiles& files);
    ~WfdbSamples();

    // The record's header; for a multi-segment record, its signals are the
    // layout's (a fixed layout takes the first segment's).
    const WfdbHeader& header() const;
    long long frames() const;
    std::size_t frame_samples() const;
    // Where each signal's samples start within a frame.
    const std::vector<std::size_t>& signal_starts() const;
    void read(long long first, std::size_t n, std::int32_t* out);
    // The frames from `first` on that no file stores a sample of (a null
    // segment, a record or segment of null signals only, one that holds
    // none of the layout's): every sample missing, known without reading.
    // 0 where a frame from `first` on is stored.
    long long unstored_frames(long long first);
    // The header's notes, checksum mismatches of the segments read whole and
    // the rescaling of segments whose gains differ from the layout's.
    std::vector<std::string> notes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ecgtool
