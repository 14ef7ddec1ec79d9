// Restoring a container's records to samples: the one procedure behind
// ecgtool unpack and samples and Python's unpack_recording and read, over
// the whole container or from any frame on. Random access by time: the
// records before the frames asked for are passed by their sizes, their
// stored bytes neither read nor decoded, and nothing after the last frame
// asked for is read. Each record restores on its own (the compressor
// packed it on its own), so the frames of a window are those of a whole
// unpack cut to it, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/base/progress.hpp"
#include "records/formats/container.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

class RestoredFrames {
public:
    // The reader's header is read; progress follows the records restored.
    RestoredFrames(ContainerReader& reader, Progress& progress);
    RestoredFrames(const RestoredFrames&) = delete;
    RestoredFrames& operator=(const RestoredFrames&) = delete;

    const Container& container() const { return reader_.header(); }
    // The restored recording without its samples: the source's header,
    // name, rate and channels, their baselines at the zero levels where the
    // container gives them.
    Recording header() const;
    // Whether the container holds values wider than 16 bits (exact
    // samples): header() then gives their channels as wide_channels.
    bool wide() const { return !container().wide_channels.empty(); }
    // Up to `frames` frames from frame `first` on (the real channels,
    // interleaved) into out, and the values as read into `wide` where given
    // for a container of wide values; fewer only where the container ends.
    // Frames go forward only: `first` at or after the first frame of the
    // record the last read ended in. Error naming the record for a damaged one.
    std::size_t read(std::uint64_t first, std::size_t frames, std::int16_t* out, std::int32_t* wide = nullptr);
    // The frames of every record read or passed so far: the container's
    // frames once a read came back short.
    std::uint64_t frames_passed() const { return record_first_ + record_frames_; }
    // The records read and restored so far (not those passed).
    std::size_t records_restored() const { return restored_; }

private:
    // The record holding frame `at`, restored, passing those before it;
    // false when the container ends first.
    bool reach(std::uint64_t at);

    ContainerReader& reader_;
    Progress& progress_;
    bool exact_;
    std::size_t real_;
    std::uint64_t record_first_ = 0; // first frame of the current record
    std::uint32_t record_frames_ = 0;
    std::size_t index_ = 0;         // 1-based index of the current record; 0 before the first
    bool restored_current_ = false; // the current record's samples are in samples_
    bool passed_current_ = false;   // the current record was passed unread
    bool ended_ = false;
    std::vector<std::int16_t> samples_; // the current record's, real channels
    std::vector<std::int32_t> wide_samples_; // their values as read, for a container of wide values
    PackedRecord packed_;
    std::size_t restored_ = 0;
};

} // namespace ecgtool
