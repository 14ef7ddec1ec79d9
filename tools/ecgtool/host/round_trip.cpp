/*
 * Packs a recording and unpacks it again entirely in memory, to measure both the size and the
 * error of the compression. The packed records go through the container's byte format, so the
 * reader sees what a file would hold. Each restored record is compared with the same frames after
 * filtering, not with the raw input, which leaves the filter's own effect out of the error sums.
 */
#include "host/round_trip.hpp"

#include <algorithm>

#include "model/frame_window.hpp"
#include "model/leads.hpp"

namespace ecgtool {

RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress,
                     std::pair<long long, long long> window) {
    RoundTrip t;
    t.lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    const Container box = container_of(rec, p);
    CompressionFigures& z = t.sizes;
    z = figures_of(rec, box);
    // Packed first, all records, into the container file in memory...
    Bytes file = container_header_bytes(box, static_cast<std::uint32_t>(t.lengths.size()));
    ContainerRecordWriter writer(box);
    {
        // The block ends the "pack" progress before the "unpack" one is created.
        Progress progress("pack", show_progress);
        library_step(rec.name + ": CompressEcgPackets", [&] {
            host_pack_each(rec, p, progress, [&](const PackedRecord& r) {
                const Bytes b = writer.bytes(r);
                file.insert(file.end(), b.begin(), b.end());
                z.add_record(r.frames, r.packed.size());
            });
        });
    }
    z.file_bytes = file.size();
    // ...then read back record by record, restored and compared with the
    // record filtered as the compressor filters it.
    const MemorySource source(file.data(), file.size());
    ContainerReader reader(source, rec.name + " (in memory)");
    const int real = rec.channel_count();
    t.lead_errors.assign(static_cast<std::size_t>(real), ErrorSums());
    Progress progress("unpack", show_progress);
    long long at = 0; // first frame of the record
    FrameWindow packed_window(kRecordChannels, window), restored_window(kRecordChannels, window);
    PackedRecord r;
    for (std::size_t i = 1; reader.next(r); ++i) {
        const std::vector<std::int16_t> restored = library_step(
            rec.name + ": DeCompressEcgPackets", [&] { return host_unpack_one(r, i, reader.count(), progress); });
        const std::vector<std::int16_t> x = library_step(rec.name + ": FIdAll", [&] {
            return host_filter_records(pad_to_eight(rec, static_cast<std::size_t>(at), r.frames), {r.frames},
                                       rec.rate, p);
        });
        // Both buffers interleave kRecordChannels channels, but just the recording's own leads are
        // compared; the channels added by padding carry no error figures.
        for (int c = 0; c < real; ++c) add_channel(t.lead_errors[static_cast<std::size_t>(c)], x, restored, kRecordChannels, c);
        packed_window.take(x.data(), r.frames, at);
        restored_window.take(restored.data(), r.frames, at);
        // Advanced last, because the padding and both windows need the start of the current
        // record: with records of 5000 frames it runs 0, 5000, 10000.
        at += r.frames;
    }
    t.window_start = packed_window.start_or(0);
    t.packed_x = packed_window.release();
    t.restored = restored_window.release();
    for (auto& s : t.lead_errors) {
        // Each lead is finished before it is added to the total.
        finish_deviation(s);
        t.all.add(s);
    }
    return t;
}

} // namespace ecgtool
