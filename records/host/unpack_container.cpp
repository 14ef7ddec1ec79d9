#include "records/host/unpack_container.hpp"

#include <algorithm>

#include "records/base/error.hpp"
#include "records/host/host.hpp"
#include "records/model/gaps.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

RestoredFrames::RestoredFrames(ContainerReader& reader, Progress& progress)
    : reader_(reader), progress_(progress), exact_(container_capabilities(reader.header().version).exact_samples),
      real_(reader.header().channels.size()) {}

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

bool RestoredFrames::reach(std::uint64_t at) {
    if (index_ > 0 && at < record_first_) throw Error(reader_.header().source + ": frames read backward");
    while (index_ == 0 || at >= record_first_ + record_frames_) {
        if (ended_) return false;
        std::uint32_t frames = 0;
        if (!reader_.head(frames)) {
            ended_ = true;
            return false;
        }
        record_first_ += record_frames_;
        record_frames_ = frames;
        ++index_;
        restored_current_ = passed_current_ = false;
        if (at >= record_first_ + record_frames_) reader_.pass(), passed_current_ = true;
    }
    if (restored_current_) return true;
    if (passed_current_) throw Error(reader_.header().source + ": frames read backward");
    reader_.body(packed_);
    const std::size_t count = reader_.count();
    if (exact_) {
        samples_ = std::move(packed_.samples);
        wide_samples_ = std::move(packed_.wide_samples);
        progress_.update(static_cast<double>(index_) / static_cast<double>(count), "");
    } else {
        const std::vector<std::int16_t> eight = library_step(reader_.header().source + ": DeCompressEcgPackets", [&] {
            return host_unpack_one(packed_, index_, count, progress_);
        });
        samples_ = take_real(eight, static_cast<int>(real_));
        // The gaps, which the compressor saw bridged.
        put_gaps(samples_.data(), record_frames_, static_cast<int>(real_), record_first_, reader_.header().gaps);
    }
    restored_current_ = true;
    ++restored_;
    return true;
}

std::size_t RestoredFrames::read(std::uint64_t first, std::size_t frames, std::int16_t* out, std::int32_t* wide) {
    std::size_t got = 0;
    while (got < frames && reach(first + got)) {
        const std::uint64_t from = first + got - record_first_;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - got, record_frames_ - from));
        std::copy_n(samples_.data() + from * real_, n * real_, out + got * real_);
        if (wide) {
            if (wide_samples_.size() != samples_.size()) throw Error(reader_.header().source + ": no wide values");
            std::copy_n(wide_samples_.data() + from * real_, n * real_, wide + got * real_);
        }
        got += n;
    }
    return got;
}

} // namespace ecgtool
