#include "records/host/pack_container.hpp"

#include <cstdint>
#include <vector>

#include "records/base/error.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

CompressionFigures pack_container(const Recording& rec, const PackParams& p, Progress& progress,
                                  const ContainerBytes& write, const PackedRecordSeen& seen) {
    const std::vector<std::uint32_t> lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    const Container c = container_of(rec, p);
    CompressionFigures z = figures_of(rec, c);
    const auto put = [&](const Bytes& b) {
        write(b);
        z.file_bytes += b.size();
    };
    put(container_header_bytes(c, static_cast<std::uint32_t>(lengths.size())));
    ContainerRecordWriter writer(c);
    std::size_t index = 0;
    host_pack_each(rec, p, progress, [&](const PackedRecord& r) {
        put(writer.bytes(r));
        z.add_record(r.frames, r.packed.size());
        if (seen) seen(r, ++index, lengths.size());
    });
    // What the readers would refuse as a bomb is not written.
    const std::string bomb = container_frames_problem(rec.frames(), z.file_bytes);
    if (!bomb.empty()) throw Error(rec.name + ": " + bomb + "; pack it in shorter records");
    return z;
}

} // namespace ecgtool
