/*
 * Hands out a container's frames in forward order, restoring one record at a time into samples_
 * and copying the wanted range from there. read() calls reach() until the record holding the next
 * frame is current. Without work_, reach() reads and restores on the caller's thread; with it,
 * reach_ahead() takes the results of jobs that read_ahead() queued. ahead_ and the jobs in work_
 * must stay in step, one entry for one job in the same order. The reader is advanced on the
 * caller's thread alone, while the jobs use just its header and count.
 */
#include "records/host/unpack_container.hpp"

#include <algorithm>

#include "records/base/error.hpp"
#include "records/host/host.hpp"
#include "records/model/gaps.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

// Records ahead of the frames read, for each thread: enough to keep the
// threads busy while the caller's thread reads and writes.
constexpr std::size_t kRecordsAheadPerThread = 2;

} // namespace

RestoredFrames::RestoredFrames(ContainerReader& reader, Progress& progress, std::size_t threads)
    : reader_(reader), progress_(progress), exact_(container_capabilities(reader.header().version).exact_samples),
      real_(reader.header().channels.size()) {
    // No more threads than records.
    threads = std::min<std::size_t>(threads, reader.count());
    // work_ stays null here, which is what keeps reach() on the caller's thread; a container
    // without records ends up here too.
    if (threads <= 1) return;
    for (std::size_t i = 0; i < threads; ++i) decodings_.push_back(reader.decoding());
    work_ = std::make_unique<OrderedWork<Restored>>(threads, threads * kRecordsAheadPerThread);
}

RestoredFrames::~RestoredFrames() = default;

Recording RestoredFrames::header() const {
    const Container& c = container();
    Recording out;
    static_cast<RecordingHeader&>(out) = c.header;
    out.name = c.source;
    out.rate = c.rate;
    out.channels = c.channels;
    out.wide_channels = c.wide_channels;
    if (c.zero_given) set_baselines(out, std::vector<double>(c.zero.begin(), c.zero.end()));
    return out;
}

// May run on several threads at once, so it changes no member and writes to its arguments and
// locals. Exact samples are moved out of r, so they are gone from it afterwards.
RestoredFrames::Restored RestoredFrames::restore(PackedRecord& r, std::size_t index, std::uint64_t first,
                                                 Progress& progress) const {
    Restored out;
    const std::size_t count = reader_.count();
    if (exact_) {
        out.samples = std::move(r.samples);
        out.wide_samples = std::move(r.wide_samples);
        return out;
    }
    const std::vector<std::int16_t> eight = library_step(reader_.header().source + ": DeCompressEcgPackets",
                                                         [&] { return host_unpack_one(r, index, count, progress); });
    // Cut to the real channels first, since put_gaps() strides by real_ channels a frame. Gap runs
    // count frames from the recording's start, hence the record's own first frame goes along.
    out.samples = take_real(eight, static_cast<int>(real_));
    // The gaps, which the compressor saw bridged.
    put_gaps(out.samples.data(), r.frames, static_cast<int>(real_), first, reader_.header().gaps);
    return out;
}

bool RestoredFrames::reach(std::uint64_t at) {
    if (index_ > 0 && at < record_first_) throw Error(reader_.header().source + ": frames read backward");
    if (work_) return reach_ahead(at);
    // With records of 1000 and 500 frames and `at` 1200, the first head gives [0, 1000) and is
    // passed, the second gives [1000, 1500) and ends the loop with its body still to be read.
    while (index_ == 0 || at >= record_first_ + record_frames_) {
        if (ended_) return false;
        std::uint32_t frames = 0;
        if (!reader_.head(frames)) {
            ended_ = true;
            return false;
        }
        // Adds the length of the record being left, so it has to come before record_frames_ is
        // overwritten.
        record_first_ += record_frames_;
        record_frames_ = frames;
        ++index_;
        restored_current_ = passed_current_ = false;
        if (at >= record_first_ + record_frames_) reader_.pass(), passed_current_ = true;
    }
    if (restored_current_) return true;
    // Met, for example, when a read ran past the container's end and a later one asks for a frame
    // of the last record, which was passed and cannot be restored any more.
    if (passed_current_) throw Error(reader_.header().source + ": frames read backward");
    reader_.body(packed_);
    Restored r = restore(packed_, index_, record_first_, progress_);
    samples_ = std::move(r.samples);
    wide_samples_ = std::move(r.wide_samples);
    // restore() leaves progress alone for exact samples, so the step is reported here.
    if (exact_) progress_.update(static_cast<double>(index_) / static_cast<double>(reader_.count()), "");
    restored_current_ = true;
    ++restored_;
    return true;
}

void RestoredFrames::read_ahead(std::uint64_t at, bool needed) {
    // A needed record is read even beyond the plan: with plan_end_ 0 and nothing queued, one
    // record is handed over and the loop stops, as ahead_ is no longer empty.
    while (!read_ended_ && !read_error_ && !work_->full() && (next_first_ < plan_end_ || (needed && ahead_.empty()))) {
        try {
            std::uint32_t frames = 0;
            if (!reader_.head(frames)) {
                read_ended_ = true;
                return;
            }
            const std::uint64_t first = next_first_;
            next_first_ += frames;
            // Passing moves the current record directly, which is right only while nothing is
            // queued; otherwise it would jump over records not yet handed out.
            if (ahead_.empty() && at >= first + frames) {
                // Before the frames asked for: passed unread, as by one thread.
                reader_.pass();
                record_first_ = first;
                record_frames_ = frames;
                ++index_;
                restored_current_ = false;
                passed_current_ = true;
                continue;
            }
            // Shared with the job, which runs after this function has moved on and keeps the
            // stored bytes alive until then.
            auto stored = std::make_shared<StoredRecord>();
            reader_.stored(*stored);
            const std::size_t index = stored->index;
            work_->give([this, stored, first](std::size_t thread) {
                PackedRecord r;
                decodings_[thread].decode(*stored, r);
                // Jobs report nothing themselves; reach_ahead() updates progress_ on the caller's
                // thread as it takes their results.
                Progress quiet("unpack", false, nullptr);
                return restore(r, stored->index, first, quiet);
            });
            // Pushed after the job was given, so a failure in give() leaves no entry without a
            // job.
            ahead_.push_back({index, first, frames});
        } catch (...) {
            // Met by the reads once they come past the records before it.
            read_error_ = std::current_exception();
        }
    }
}

bool RestoredFrames::reach_ahead(std::uint64_t at) {
    while (index_ == 0 || at >= record_first_ + record_frames_) {
        if (ended_) return false;
        read_ahead(at, true);
        if (ahead_.empty()) {
            // Read past the last record, or failed to read the next.
            if (read_error_) std::rethrow_exception(read_error_);
            ended_ = true;
            return false;
        }
        const Ahead next = ahead_.front();
        ahead_.pop_front();
        record_first_ = next.first;
        record_frames_ = next.frames;
        index_ = next.index;
        restored_current_ = passed_current_ = false; // until it is taken
        if (at >= next.first + next.frames) {
            // Skipped by the reads: neither given nor its failure met, as
            // one thread would have passed it unread.
            try {
                // The result has to be taken even though it is dropped, or the next take() would
                // return this record's samples for the one after it.
                work_->take();
            } catch (const std::exception&) {
            }
            restored_current_ = false;
            passed_current_ = true;
            continue;
        }
        Restored r = work_->take();
        samples_ = std::move(r.samples);
        wide_samples_ = std::move(r.wide_samples);
        if (exact_) {
            progress_.update(static_cast<double>(index_) / static_cast<double>(reader_.count()), "");
        } else {
            host_record_text(progress_, "Reconstructing", index_, reader_.count());
        }
        restored_current_ = true;
        passed_current_ = false;
        ++restored_;
        // Keep the threads busy while the caller works on this record.
        read_ahead(at, false);
        return true;
    }
    // `at` lies in the current record. If that one was passed, or taking its result failed,
    // samples_ does not hold it and the read ends in an error.
    if (restored_current_) return true;
    throw Error(reader_.header().source + ": frames read backward");
}

std::size_t RestoredFrames::read(std::uint64_t first, std::size_t frames, std::int16_t* out, std::int32_t* wide) {
    std::size_t got = 0;
    while (got < frames && reach(first + got)) {
        // For the record [1000, 1500), a read of 400 frames from 1200 starts at offset 200 and
        // gets 300 here; the next round reaches frame 1500 for the other 100.
        const std::uint64_t from = first + got - record_first_;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - got, record_frames_ - from));
        std::copy_n(samples_.data() + from * real_, n * real_, out + got * real_);
        if (wide) {
            // Lossy records leave wide_samples_ empty, so asking for wide values from them ends
            // here.
            if (wide_samples_.size() != samples_.size()) throw Error(reader_.header().source + ": no wide values");
            std::copy_n(wide_samples_.data() + from * real_, n * real_, wide + got * real_);
        }
        got += n;
    }
    return got;
}

} // namespace ecgtool
