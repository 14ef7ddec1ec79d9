// Restoring a container's records to samples: the one procedure behind
// ecgtool unpack and samples and Python's unpack_recording and read, over
// the whole container or from any frame on. Random access by time: the
// records before the frames asked for are passed by their sizes, their
// stored bytes neither read nor decoded, and nothing after the last frame
// asked for is read. Each record restores on its own (the compressor
// packed it on its own), so the frames of a window are those of a whole
// unpack cut to it, bit for bit.
//
// On more than one thread, the records are still read in order on the
// caller's thread and handed out in order; their checksums and decoding
// (and the lossy records' DeCompressEcgPackets) run on the threads, a
// bounded number of records ahead of the frames read, and no further than
// the frames the caller planned to read. What read() gives, and the first
// error it meets, are those of one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "records/base/progress.hpp"
#include "records/base/work_pool.hpp"
#include "records/formats/container.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

class RestoredFrames {
public:
    // The reader's header is read; progress follows the records restored.
    // threads: 1 restores on the caller's thread alone; more restore the
    // records of the frames planned on that many threads besides.
    RestoredFrames(ContainerReader& reader, Progress& progress, std::size_t threads = 1);
    ~RestoredFrames();
    RestoredFrames(const RestoredFrames&) = delete;
    RestoredFrames& operator=(const RestoredFrames&) = delete;

    // The frames before `end` will be read, in order, from the first
    // frame read on: their records may be read and restored ahead of the
    // reads (on more than one thread). Records from `end` on are read only
    // when asked for. Nothing is read ahead before a plan.
    void plan(std::uint64_t end) { plan_end_ = end; }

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
    struct Restored {
        std::vector<std::int16_t> samples;
        std::vector<std::int32_t> wide_samples;
    };
    // A record read ahead: where it lies; its samples come from the threads.
    struct Ahead {
        std::size_t index;
        std::uint64_t first;
        std::uint32_t frames;
    };
    // The record holding frame `at`, restored, passing those before it;
    // false when the container ends first.
    bool reach(std::uint64_t at);
    // reach() with the records restored on the threads.
    bool reach_ahead(std::uint64_t at);
    // Reads records ahead and hands them to the threads, as far as the
    // plan and the bound allow, and the next one when none is ahead and it
    // is `needed`; those that end at or before `at` are passed, as reach()
    // passes them.
    void read_ahead(std::uint64_t at, bool needed);
    // Record `index` (1-based) of `frames` frames at frame `first`, as
    // read: its samples, real channels.
    Restored restore(PackedRecord& r, std::size_t index, std::uint64_t first, Progress& progress) const;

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
    // Restoring on threads:
    std::uint64_t plan_end_ = 0;
    std::uint64_t next_first_ = 0;  // first frame of the next record to read ahead
    bool read_ended_ = false;       // the reader came past the last record
    std::exception_ptr read_error_; // what reading the next record failed with
    std::deque<Ahead> ahead_;       // the records on the threads, in order
    std::vector<RecordDecoding> decodings_; // one for each thread
    std::unique_ptr<OrderedWork<Restored>> work_; // last: stopped before the rest goes
};

} // namespace ecgtool
