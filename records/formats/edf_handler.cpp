// EDF+ and BDF+: files read whole (signals chosen while reading), written
// record by record; both come from and go to streams, told by their first
// bytes.
#include <cstring>

#include "records/base/notices.hpp"
#include "records/base/progress.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/format_table.hpp"
#include "records/model/gaps.hpp"
#include "records/formats/handler_parts.hpp"

namespace ecgtool {

namespace {

Recording read_edf_input(const InputRequest& request) {
    // EDF signals are chosen while reading: those at another rate are skipped.
    std::vector<std::string> notes;
    Recording rec;
    {
        Progress progress("read", request.progress);
        rec = read_edf(
            request.path, request.leads, &notes, [&](double f) { progress.update(f, request.path); },
            request.first_frame, request.end_frame);
    }
    print_notes(notes);
    return request.windowed() ? rec : with_frames(std::move(rec), request);
}

FrameInput edf_frames(const InputRequest& request) { return whole_frames(read_edf_input(request)); }

// A path that an extension names is kept; else it gets the format's.
template <EdfType T>
std::string edf_output_path(const std::string& path) {
    if (!format_of_path(path, unnamed_format()).unnamed) return path;
    return path + (T == EdfType::bdf ? ".bdf" : ".edf");
}

void check_edf_output(const std::string& path, const OutputChoice& choice) {
    check_output_path(output_path_for(path, *choice.format));
}

// Data records written as the samples come; header and annotations at the
// end.
class EdfSink : public RecordingSink {
public:
    EdfSink(OutputSet& out, const std::string& path, EdfType type, const Recording& header, std::size_t expected_frames)
        : header_(header.header_only()), writer_(out, path, header, type, expected_frames, &notes_) {
        header_.channels = header.channels;
    }
    void write(const std::int16_t* samples, std::size_t count) override {
        if (first_gap_.empty()) {
            first_gap_ = first_gap_text(samples, count, header_.channels,
                                        header_.exact_rate > 0 ? header_.exact_rate : header_.rate, frames_);
        }
        frames_ += count / std::max<std::size_t>(header_.channels.size(), 1);
        writer_.write(samples, count);
    }
    // Values wider than 16 bits go to BDF as they were read where they fit.
    std::string write_whole(const Recording& rec) override {
        if (!writer_.write_wide(rec)) return RecordingSink::write_whole(rec);
        return finish(rec);
    }
    std::string finish(const Recording& description) override {
        writer_.finish(description);
        // EDF+ has no missing value, and EDF+D (data records left out)
        // does not read through EDFlib: a gap is the digital minimum.
        if (!first_gap_.empty()) {
            notes_.push_back(writer_.path() +
                             ": gaps written as the digital minimum (-32768), read back by ecgtool "
                             "as gaps, by other readers as the physical minimum; the first at " +
                             first_gap_);
        }
        print_notes(notes_);
        return writer_.path();
    }

private:
    Recording header_; // the channels and rate, for the note on gaps
    std::uint64_t frames_ = 0;
    std::string first_gap_;
    std::vector<std::string> notes_;
    EdfWriter writer_;
};

template <EdfType T>
std::unique_ptr<RecordingSink> edf_sink(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                        const Recording& header, std::size_t expected_frames) {
    return std::make_unique<EdfSink>(out, output_path_for(path, *choice.format), T, header, expected_frames);
}

template <EdfType T>
bool edf_sniff(const unsigned char* head, std::size_t size) {
    const char* magic = T == EdfType::bdf ? "\377BIOSEMI" : "0       ";
    return size >= 8 && std::memcmp(head, magic, 8) == 0;
}

template <EdfType T>
InputSummary edf_summary(const InputRequest& request) {
    InputRequest any = request;
    any.annotations_only = true;
    return whole_summary(read_edf_input(any), T == EdfType::bdf ? "BDF file" : "EDF file", true);
}

template <EdfType T>
FormatHandler make_edf_handler() {
    const bool bdf = T == EdfType::bdf;
    FormatHandler h;
    h.name = bdf ? "BDF" : "EDF";
    h.option = bdf ? "bdf" : "edf";
    h.title = bdf ? "BDF+" : "EDF+";
    h.output_help = bdf ? "OUT.bdf" : "OUT.edf";
    h.extensions = {bdf ? ".bdf" : ".edf"};
    h.streams = true;
    h.sniff = edf_sniff<T>;
    h.summary = edf_summary<T>;
    h.read = read_edf_input;
    h.reads_windows = true;
    h.frames = edf_frames;
    h.output_path = edf_output_path<T>;
    h.check_output = check_edf_output;
    h.sink = edf_sink<T>;
    return h;
}

} // namespace

const FormatHandler& edf_handler() {
    static const FormatHandler h = make_edf_handler<EdfType::edf>();
    return h;
}

const FormatHandler& bdf_handler() {
    static const FormatHandler h = make_edf_handler<EdfType::bdf>();
    return h;
}

} // namespace ecgtool
