// Pieces that several format handlers build their readers from: the
// frame-count check, the choice of leads, and a reader's frames handed out
// with the chosen leads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/formats/format_handler.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

// Error when the recording holds no frames, unless it holds annotations
// only (no channels) and the request takes such a recording.
Recording with_frames(Recording rec, const InputRequest& request);
FrameInput with_frames(FrameInput in, const std::string& path);
std::size_t with_frames(std::size_t frames, const std::string& path);
// The Error of a recording of annotations only where samples are needed.
[[noreturn]] void refuse_annotations_only(const std::string& path);

// The chosen leads of a whole recording (all when leads is empty).
Recording chosen(Recording rec, const std::string& leads);

// A whole recording handed out block by block.
FrameInput whole_frames(Recording rec);

// The summary of an input read whole: its header, frames and, where the
// format holds them, its annotations.
InputSummary whole_summary(const Recording& rec, const std::string& format, bool holds_annotations);

// The chosen channels of another source's frames.
class LeadSource : public FrameSource {
public:
    LeadSource(FrameSource& all, std::size_t channels, std::vector<int> picked)
        : all_(all), channels_(channels), picked_(std::move(picked)) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override;

private:
    FrameSource& all_;
    std::size_t channels_;
    std::vector<int> picked_;
    std::vector<std::int16_t> buf_;
};

// A reader's frames with the leads of `wanted`; done, when given, runs on
// the reader once every frame was read (to print its warnings).
template <typename Reader>
FrameInput from_reader(std::unique_ptr<Reader> reader, const std::string& wanted,
                       void (*done)(const Reader&) = nullptr) {
    FrameInput in;
    const Recording& all = reader->header();
    const std::vector<int> picked = pick_leads(all, wanted);
    in.header = all.header_only();
    for (int c : picked) in.header.channels.push_back(all.channels[static_cast<std::size_t>(c)]);
    in.frames = static_cast<std::size_t>(reader->frames());
    struct Owner : FrameSource {
        Owner(std::unique_ptr<Reader> r, std::size_t n, std::vector<int> p)
            : reader(std::move(r)), leads(*reader, n, std::move(p)) {}
        std::size_t read(std::int16_t* out, std::size_t frames) override { return leads.read(out, frames); }
        std::unique_ptr<Reader> reader;
        LeadSource leads;
    };
    const std::size_t nch = all.channels.size();
    auto owner = std::make_unique<Owner>(std::move(reader), nch, picked);
    const Reader* r = owner->reader.get();
    in.finish = [r, done] {
        if (done) done(*r);
    };
    in.source = std::move(owner);
    return in;
}

} // namespace ecgtool
