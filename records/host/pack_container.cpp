#include "records/host/pack_container.hpp"

#include <cstdint>
#include <vector>

#include "records/base/error.hpp"
#include "records/model/gaps.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

PackParams params_for_gaps(const Recording& rec, const PackParams& asked) {
    PackParams p = asked;
    if (!has_gaps(rec.samples)) return p;
    p.container_version = container_version_for_gaps(asked.container_version);
    if (p.container_version == 0) {
        throw Error(rec.name + ": container version " + std::to_string(asked.container_version) +
                    " cannot hold gaps (the first at " + first_gap_text(rec) + "); pack it in the default version");
    }
    return p;
}

CompressionFigures pack_container(const Recording& rec, const PackParams& asked, Progress& progress,
                                  const ContainerBytes& write, const PackedRecordSeen& seen) {
    const std::vector<std::uint32_t> lengths = record_lengths(rec.frames(), rec.rate, asked.seconds);
    const PackParams p = params_for_gaps(rec, asked);
    Container c = container_of(rec, p);
    // Values wider than 16 bits are kept at their width where the version can.
    const bool wide = !rec.wide_samples.empty() && container_capabilities(c.version).wide_samples;
    if (wide) c.wide_channels = rec.wide_channels;
    if (container_capabilities(c.version).gap_runs)
        c.gaps = gap_runs(rec.samples.data(), rec.frames(), rec.channel_count());
    CompressionFigures z = figures_of(rec, c);
    const auto put = [&](const Bytes& b) {
        write(b);
        z.file_bytes += b.size();
    };
    put(container_header_bytes(c, static_cast<std::uint32_t>(lengths.size())));
    ContainerRecordWriter writer(c);
    std::size_t index = 0;
    const bool exact = container_capabilities(c.version).exact_samples;
    const auto record = [&](const PackedRecord& r) {
        put(writer.bytes(r));
        if (!exact) z.add_record(r.frames, r.packed.size());
        if (seen) seen(r, ++index, lengths.size());
    };
    if (!exact) {
        host_pack_each(rec, p, progress, record);
    } else {
        // Exact samples: each record's as they are.
        const auto ch = static_cast<std::size_t>(rec.channel_count());
        std::size_t at = 0;
        PackedRecord r;
        for (std::uint32_t len : lengths) {
            r.frames = len;
            const auto from = rec.samples.begin() + static_cast<std::ptrdiff_t>(at * ch);
            r.samples.assign(from, from + static_cast<std::ptrdiff_t>(std::size_t{len} * ch));
            if (wide) {
                const auto w = rec.wide_samples.begin() + static_cast<std::ptrdiff_t>(at * ch);
                r.wide_samples.assign(w, w + static_cast<std::ptrdiff_t>(std::size_t{len} * ch));
            }
            record(r);
            at += len;
            progress.update(static_cast<double>(at) / static_cast<double>(rec.frames()),
                            "record " + std::to_string(index) + " from " + std::to_string(lengths.size()));
        }
    }
    // What the readers would refuse as a bomb is not written.
    const std::string bomb = container_frames_problem(rec.frames(), z.file_bytes);
    if (!bomb.empty()) throw Error(rec.name + ": " + bomb + "; pack it in shorter records");
    return z;
}

} // namespace ecgtool
