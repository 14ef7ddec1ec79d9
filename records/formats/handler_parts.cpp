/*
 * Steps that format handlers can share: refusing recordings without frames, choosing leads, and
 * presenting a recording held in memory as a summary or as a source of blocks. The with_frames
 * checks for a recording or a FrameInput return what they were given, so they can wrap a result on
 * its way out.
 */
#include "records/formats/handler_parts.hpp"

#include "records/base/error.hpp"

namespace ecgtool {

namespace {

// A whole recording handed out block by block.
class WholeSource : public FrameSource {
public:
    explicit WholeSource(Recording rec) : rec_(std::move(rec)), source_(rec_) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override { return source_.read(out, frames); }

private:
    // Must stay declared before source_, which is built from it; members are initialized in
    // declaration order.
    Recording rec_;
    SampleSource source_;
};

} // namespace

Recording with_frames(Recording rec, const InputRequest& request) {
    // Tested before the frame count, so that annotations alone get their own message or are let
    // through.
    if (rec.annotations_only()) {
        if (!request.annotations_only) refuse_annotations_only(request.path);
        return rec;
    }
    if (rec.frames() == 0) throw Error(request.path + ": the recording holds no frames");
    return rec;
}

std::size_t with_frames(std::size_t frames, const std::string& path) {
    if (frames == 0) throw Error(path + ": the recording holds no frames");
    return frames;
}

void refuse_annotations_only(const std::string& path) {
    throw Error(path + ": annotations only, no signals: this needs samples (info, annotations and convert to WFDB, "
                       "EDF or BDF take it)");
}

FrameInput with_frames(FrameInput in, const std::string& path) {
    if (in.frames == 0) throw Error(path + ": the recording holds no frames");
    return in;
}

Recording chosen(Recording rec, const std::string& leads) {
    if (leads.empty()) return rec; // moved, not copied
    return select_leads(rec, leads);
}

FrameInput whole_frames(Recording rec) {
    FrameInput out;
    out.header = rec.header_only();
    out.header.channels = rec.channels;
    out.frames = rec.frames();
    // The move comes last because the header, channels and frame count are taken from rec above.
    out.source = std::make_unique<WholeSource>(std::move(rec));
    // An empty function rather than none, since calling an unset std::function throws.
    out.finish = [] {};
    return out;
}

InputSummary whole_summary(const Recording& rec, const std::string& format, bool holds_annotations) {
    InputSummary s;
    s.frames = rec.frames();
    s.format = format;
    // Left unset, the count says that the format holds no annotations; zero says that this
    // recording has none.
    if (holds_annotations) s.annotations = rec.annotations.size();
    s.header = rec.header_only();
    s.header.channels = rec.channels;
    return s;
}

std::size_t LeadSource::read(std::int16_t* out, std::size_t frames) {
    buf_.resize(frames * channels_);
    const std::size_t got = all_.read(buf_.data(), frames);
    for (std::size_t k = 0; k < got; ++k) {
        for (std::size_t j = 0; j < picked_.size(); ++j) {
            // With 3 channels and picked_ holding 2 and 0, frame k = 1 copies buf_[5] to out[2]
            // and buf_[3] to out[3]. The output follows the order of picked_.
            out[k * picked_.size() + j] = buf_[k * channels_ + static_cast<std::size_t>(picked_[j])];
        }
    }
    return got;
}

} // namespace ecgtool
