#include "host/round_trip.hpp"

#include <algorithm>

#include "model/leads.hpp"

namespace ecgtool {

RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress,
                     std::pair<long long, long long> window) {
    RoundTrip t;
    t.lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    t.file_bytes = container_header_bytes(container_of(rec, p), static_cast<std::uint32_t>(t.lengths.size())).size();
    // Packed first, all records (a quarter of the 8-channel records' bytes)...
    std::vector<PackedRecord> packed;
    {
        Progress progress("pack", show_progress);
        library_step(rec.name + ": CompressEcgPackets", [&] {
            host_pack_each(rec, p, progress, [&](const PackedRecord& r) {
                t.file_bytes += container_record_bytes(r.frames, r.attr, r.packed.data(), r.packed.size()).size();
                t.block_bytes += std::size_t{r.frames} * kRecordChannels * 2, t.packed_bytes += r.packed.size();
                packed.push_back(r);
            });
        });
    }
    // ...then restored one by one and compared with the record filtered as
    // the compressor filters it.
    const int real = rec.channel_count();
    t.lead_errors.assign(static_cast<std::size_t>(real), ErrorSums());
    Progress progress("unpack", show_progress);
    long long at = 0; // first frame of the record
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const PackedRecord& r = packed[i];
        const std::vector<std::int16_t> restored = library_step(
            rec.name + ": DeCompressEcgPackets", [&] { return host_unpack_one(r, i + 1, packed.size(), progress); });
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
