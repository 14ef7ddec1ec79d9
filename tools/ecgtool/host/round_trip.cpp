#include "host/round_trip.hpp"

#include <algorithm>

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
    PackedRecord r;
    for (std::size_t i = 1; reader.next(r); ++i) {
        const std::vector<std::int16_t> restored = library_step(
            rec.name + ": DeCompressEcgPackets", [&] { return host_unpack_one(r, i, reader.count(), progress); });
        const std::vector<std::int16_t> x = library_step(rec.name + ": FIdAll", [&] {
            return host_filter_records(pad_to_eight(rec, static_cast<std::size_t>(at), r.frames), {r.frames},
                                       rec.rate, p);
        });
        for (int c = 0; c < real; ++c) add_channel(t.lead_errors[static_cast<std::size_t>(c)], x, restored, kRecordChannels, c);
        const long long a = std::max(window.first, at), b = std::min(window.second, at + r.frames);
        if (a < b) {
            if (t.packed_x.empty()) t.window_start = a;
            const auto from = static_cast<std::ptrdiff_t>(a - at) * kRecordChannels;
            const auto to = static_cast<std::ptrdiff_t>(b - at) * kRecordChannels;
            t.packed_x.insert(t.packed_x.end(), x.begin() + from, x.begin() + to);
            t.restored.insert(t.restored.end(), restored.begin() + from, restored.begin() + to);
        }
        at += r.frames;
    }
    for (auto& s : t.lead_errors) {
        finish_deviation(s);
        t.all.add(s);
    }
    return t;
}

} // namespace ecgtool
