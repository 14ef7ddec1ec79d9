/*
 * Packs a recording into a container held in memory, reads it back and measures how far the
 * restored samples lie from what was packed. round_trip packs everything first, then takes one of
 * two paths: exact containers are compared with the input itself, the others go through a
 * RecordComparer. The comparer keeps a running frame position, so records must be added in
 * recording order with none left out, and its sums read only after the last one. Both paths feed
 * two frame windows that keep the plot's range.
 */
#include "records/host/round_trip.hpp"

#include <algorithm>

#include "records/base/error.hpp"

#include "records/host/pack_container.hpp"
#include "records/host/unpack_container.hpp"
#include "records/model/frame_window.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

// rec and p are held by reference, here and in records_, so both must outlive the comparer.
RecordComparer::RecordComparer(const Recording& rec, const PackParams& p)
    : rec_(rec), records_(rec, p), lead_errors_(static_cast<std::size_t>(rec.channel_count())) {}

RecordComparer::Pair RecordComparer::add(const PackedRecord& r, std::size_t index, std::size_t count,
                                         Progress& progress) {
    Pair out;
    out.restored = library_step(rec_.name + ": DeCompressEcgPackets",
                                [&] { return host_unpack_one(r, index, count, progress); });
    // The first record's length stands for all records before the last; the last may be shorter,
    // so r.frames would not do.
    if (at_ == 0) record_frames_ = r.frames;
    out.x = library_step(rec_.name + ": FIdAll", [&] {
        return records_.packed(static_cast<std::size_t>(at_), r.frames, record_frames_);
    });
    // Samples are interleaved by 8, but only the recording's leads are summed: with 3 leads, c
    // runs 0 to 2 and the padding in 3 to 7 stays out of the figures.
    for (int c = 0; c < rec_.channel_count(); ++c) {
        add_channel(lead_errors_[static_cast<std::size_t>(c)], out.x, out.restored, kRecordChannels, c);
    }
    at_ += r.frames;
    return out;
}

std::vector<ErrorSums> RecordComparer::lead_errors() {
    // The sums are finished once, however often this and all() are called; a record added
    // afterwards would go into finished sums.
    if (!finished_) {
        for (auto& s : lead_errors_) finish_deviation(s);
        finished_ = true;
    }
    return lead_errors_;
}

ErrorSums RecordComparer::all() {
    ErrorSums out;
    for (const auto& s : lead_errors()) out.add(s);
    return out;
}

std::uint64_t differing_samples(const std::int16_t* x, const std::int16_t* back, std::size_t n,
                                const std::int32_t* wide_x, const std::int32_t* wide_back) {
    std::uint64_t out = 0;
    // Each index adds 0 or 1, even when both views differ: x {5, 7} against back {5, 8} gives 1.
    // wide_back is read whenever wide_x is given, so pass both or neither.
    for (std::size_t i = 0; i < n; ++i) out += x[i] != back[i] || (wide_x && wide_x[i] != wide_back[i]);
    return out;
}

RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress,
                     std::pair<long long, long long> window, std::size_t threads) {
    RoundTrip t;
    t.lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    // Packed first, all records, into the container file in memory...
    Bytes file;
    {
        Progress progress("pack", show_progress);
        t.sizes = library_step(rec.name + ": CompressEcgPackets", [&] {
            return pack_container(
                rec, p, progress, [&](const Bytes& b) { file.insert(file.end(), b.begin(), b.end()); }, nullptr,
                threads);
        });
    }
    // The pointer is taken only after packing ends, since each insert may move the vector's bytes.
    const MemorySource source(file.data(), file.size());
    ContainerReader reader(source, rec.name + " (in memory)");
    Progress progress("unpack", show_progress);
    t.exact = container_capabilities(p.container_version).exact_samples;
    t.window_channels = t.exact ? rec.channel_count() : kRecordChannels;
    FrameWindow packed_window(t.window_channels, window), restored_window(t.window_channels, window);
    if (t.exact) {
        // ...then read back record by record and compared with the input.
        RestoredFrames restored(reader, progress, threads);
        restored.plan(rec.frames());
        const auto nch = static_cast<std::size_t>(rec.channel_count());
        t.lead_errors.resize(nch);
        // Values wider than 16 bits are compared as they are, besides
        // their 16-bit view.
        const bool wide = !rec.wide_samples.empty();
        std::vector<std::int16_t> x, back;
        std::vector<std::int32_t> wide_back;
        std::size_t at = 0;
        for (std::uint32_t len : t.lengths) {
            back.resize(std::size_t{len} * nch);
            wide_back.resize(wide ? back.size() : 0);
            // A short read must stop here: resize keeps old values, so the previous record's
            // samples could be compared instead.
            if (restored.read(at, len, back.data(), wide ? wide_back.data() : nullptr) != len)
                throw Error(rec.name + ": the container ends early");
            // Frames become sample offsets: at 1000, len 500 and 3 channels copy samples 3000 up
            // to 4500.
            x.assign(rec.samples.begin() + static_cast<std::ptrdiff_t>(at * nch),
                     rec.samples.begin() + static_cast<std::ptrdiff_t>((at + len) * nch));
            t.differing += differing_samples(x.data(), back.data(), x.size(),
                                             wide ? rec.wide_samples.data() + at * nch : nullptr,
                                             wide ? wide_back.data() : nullptr);
            for (std::size_t c = 0; c < nch; ++c)
                add_channel(t.lead_errors[c], x, back, static_cast<int>(nch), static_cast<int>(c));
            packed_window.take(x.data(), len, static_cast<long long>(at));
            restored_window.take(back.data(), len, static_cast<long long>(at));
            at += len;
        }
        // Each lead is finished before it joins the total, the order RecordComparer::all keeps
        // too.
        for (auto& s : t.lead_errors) finish_deviation(s), t.all.add(s);
        t.window_start = packed_window.start_or(0);
        t.packed_x = packed_window.release();
        t.restored = restored_window.release();
        return t;
    }
    // ...then read back record by record, restored and compared with the
    // record filtered as the compressor filters it.
    RecordComparer compare(rec, p);
    PackedRecord r;
    for (std::size_t i = 1; reader.next(r); ++i) {
        // Read before add, which moves the position on to the next record.
        const long long at = compare.next_frame();
        const RecordComparer::Pair pair = compare.add(r, i, reader.count(), progress);
        packed_window.take(pair.x.data(), r.frames, at);
        restored_window.take(pair.restored.data(), r.frames, at);
    }
    t.window_start = packed_window.start_or(0);
    t.packed_x = packed_window.release();
    t.restored = restored_window.release();
    t.lead_errors = compare.lead_errors();
    t.all = compare.all();
    return t;
}

} // namespace ecgtool
