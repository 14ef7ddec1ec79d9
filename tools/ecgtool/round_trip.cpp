/*
 * Packs a recording, restores it through the serialised bytes and measures the loss per lead and
 * in total. Filtering the padded input again by record gives the reference, so the errors leave
 * out what the filter itself changed.
 */
#include "round_trip.hpp"

#include "leads.hpp"

namespace ecgtool {

RoundTrip round_trip(const Recording& rec, const PackParams& p, bool show_progress) {
    RoundTrip t;
    t.eight = pad_to_eight(rec);
    {
        // The inner scope ends this bar, clearing its line before the next one starts.
        Progress progress("pack", show_progress);
        t.container = library_step(rec.name + ": CompressEcgPackets", [&] { return host_pack(rec, t.eight, p, progress); });
    }
    t.file = serialize_container(t.container);
    const Container back = parse_container(t.file.data(), t.file.size(), "(in memory)");
    {
        Progress progress("unpack", show_progress);
        t.restored = library_step(rec.name + ": DeCompressEcgPackets", [&] { return host_unpack(back, progress); });
    }
    t.lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    t.packed_x = library_step(rec.name + ": FIdAll", [&] { return host_filter_records(t.eight, t.lengths, rec.rate, p); });
    // Samples are spaced kRecordChannels apart, but only the recording's own leads are compared.
    for (int c = 0; c < rec.channel_count(); ++c) {
        t.lead_errors.push_back(compare_channel(t.packed_x, t.restored, kRecordChannels, c));
        t.all.add(t.lead_errors.back());
    }
    return t;
}

} // namespace ecgtool
