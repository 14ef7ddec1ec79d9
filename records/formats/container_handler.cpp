// The packed container: packed records, not a recording (the decompressor
// turns them into one). It has no name of its own: its first bytes tell it.
#include <cstring>

#include "records/base/work_pool.hpp"
#include "records/formats/format_table.hpp"

namespace ecgtool {

namespace {

bool container_sniff(const unsigned char* head, std::size_t size) {
    return size >= 8 && std::memcmp(head, "ECGPACK\x1a", 8) == 0;
}

std::unique_ptr<PackedInput> packed_file(const std::string& path) { return std::make_unique<PackedInput>(path); }

std::unique_ptr<PackedSink> packed_file_sink(OutputSet& out, const std::string& path) {
    return std::make_unique<PackedSink>(out, path);
}

InputSummary container_summary(const InputRequest& request) {
    InputSummary s;
    PackedInput input(request.path);
    ContainerReader& reader = input.records();
    Container c = reader.header();
    // Every record read and checked, on the cores this process may use.
    s.frames = check_records(reader, threads_for(0));
    s.records = reader.count();
    s.header.name = c.source;
    s.header.rate = c.rate;
    // Values wider than 16 bits: the calibration they were read with, as
    // info of the record they were packed from gives it.
    s.header.channels = c.wide_channels.empty() ? c.channels : c.wide_channels;
    static_cast<RecordingHeader&>(s.header) = c.header;
    s.annotations = c.header.annotations.size();
    s.format = "packed file (version " + std::to_string(c.version) + ")";
    // Its gaps, as info lists a record's.
    s.gap_count = c.gaps.size();
    for (std::size_t i = 0; i < c.gaps.size() && i < InputSummary::kListedGaps; ++i) {
        InputGap g{c.gaps[i].first, c.gaps[i].frames, ""};
        for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
            if (c.gaps[i].channels >> ch & 1) g.signals += (g.signals.empty() ? "" : ",") + c.channels[ch].name;
        }
        s.gaps.push_back(g);
    }
    s.container = std::move(c);
    return s;
}

FormatHandler make_container_handler() {
    FormatHandler h;
    h.name = "container";
    h.sniff = container_sniff;
    h.stream_refusal = "holds a packed file; unpack restores it";
    h.summary = container_summary;
    h.packed_input = packed_file;
    h.packed_sink = packed_file_sink;
    return h;
}

} // namespace

const FormatHandler& container_handler() {
    static const FormatHandler h = make_container_handler();
    return h;
}

} // namespace ecgtool
