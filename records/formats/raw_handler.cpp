// Raw samples: interleaved little-endian 16-bit samples that --raw
// describes; read only.
#include "records/formats/format_table.hpp"
#include "records/formats/handler_parts.hpp"

namespace ecgtool {

namespace {

// The whole file is decoded into memory first; with_frames and then the lead choice work on that
// recording.
Recording read_raw_input(const InputRequest& request) {
    Recording rec = with_frames(read_raw(request.path, request.layout), request);
    return chosen(std::move(rec), request.leads);
}

// Goes through a RawReader, so samples come in pieces. The leads are given to from_reader before
// with_frames, the reverse of read_raw_input's order.
FrameInput raw_frames(const InputRequest& request) {
    return with_frames(from_reader(std::make_unique<RawReader>(request.path, request.layout), request.leads),
                       request.path);
}

InputSummary raw_summary(const InputRequest& request) {
    // Costs a full read of the samples, since it summarizes what read_raw_input returns.
    return whole_summary(read_raw_input(request), "raw 16-bit samples", false);
}

FormatHandler make_raw_handler() {
    FormatHandler h;
    h.name = "raw";
    h.raw_layout = true;
    h.summary = raw_summary;
    h.read = read_raw_input;
    h.frames = raw_frames;
    return h;
}

} // namespace

const FormatHandler& raw_handler() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const FormatHandler h = make_raw_handler();
    return h;
}

} // namespace ecgtool
