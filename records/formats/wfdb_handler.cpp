// WFDB: a record read through its header (signal files of any format of
// wfdb_signal_formats.hpp, segments), written as a signal file and a header. What no extension names is a WFDB
// record.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "records/base/error.hpp"
#include "records/base/limits.hpp"
#include "records/base/notices.hpp"
#include "records/base/progress.hpp"
#include "records/base/standard_streams.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/handler_parts.hpp"
#include "records/formats/wfdb.hpp"
#include "records/formats/wfdb_samples.hpp"
#include "records/formats/wfdb_annotations.hpp"

namespace ecgtool {

namespace {

// A signal file named instead of its record: say what to name.
void check_not_a_signal_file(const std::string& path) {
    const std::string header = wfdb_record_path(path) + ".hea";
    if (file_exists(header)) return;
    const bool signal_file = path.size() > 4 && path.compare(path.size() - 4, 4, ".dat") == 0;
    if (!signal_file) return;
    const std::string record = path.substr(0, path.size() - 4);
    throw Error(path + ": a signal file, not a record: name the record (" + record + " for " + record + ".hea)" +
                (file_exists(record + ".hea") ? "" : ", whose header " + record + ".hea is missing"));
}

// The reader picks the leads: their samples per frame choose the signals.
WfdbReadOptions read_options(const InputRequest& request) {
    return {request.leads, request.allow_outside_files, request.first_frame, request.end_frame, !request.wide_kept};
}

// The annotation files beside the record that the request chooses, added
// to its header; notes printed. Their times count the record's frames
// (the header's frequency), of which a recording at `rate` (frames of the
// chosen leads, `frames` of them) has one per sample of its leads' frame.
// Of a multi-segment record, each segment's annotation files too, moved by
// the segment's first frame.
void add_annotators(RecordingHeader& h, double rate, std::size_t frames, const InputRequest& request) {
    const WfdbHeader header = read_wfdb_header(request.path);
    const double frame_rate = header.frequency > 0 ? header.frequency : rate;
    // Recording frames a record frame (the chosen leads' samples per frame).
    const auto per_frame = static_cast<std::size_t>(std::max(1LL, std::llround(rate / frame_rate)));
    const std::size_t record_frames = frames / per_frame;
    AnnotatedPart top{wfdb_record_path(request.path), {}, 0};
    for (const auto& sig : header.signals) top.signal_files.push_back(sig.file);
    std::vector<std::string> notes;
    if (!header.multi_segment) {
        read_annotators(h, top.record_path, frame_rate, record_frames, top.signal_files, request.annotators, &notes,
                        request.allow_outside_files);
        print_notes(notes);
        return;
    }
    std::vector<AnnotatedPart> parts{top};
    const auto files = wfdb_disk_files(request.path, request.allow_outside_files);
    long long first = 0;
    for (const auto& seg : header.segments) {
        if (seg.record != "~") {
            std::string origin;
            const std::string text = files->segment_header(seg.record, origin);
            AnnotatedPart part{wfdb_record_path(origin), {}, first};
            for (const auto& sig : parse_wfdb_header(text, origin).signals) part.signal_files.push_back(sig.file);
            parts.push_back(std::move(part));
        }
        first += seg.frames;
    }
    read_part_annotators(h, parts, frame_rate, record_frames, request.annotators, &notes,
                         request.allow_outside_files);
    print_notes(notes);
}

// A header of no signals: a record of annotations alone at the header's
// frequency (nothing when the record has signals).
std::optional<Recording> annotations_only_record(const InputRequest& request) {
    const WfdbHeader h = read_wfdb_header(request.path);
    if (h.multi_segment || !h.signals.empty()) return std::nullopt;
    Recording rec;
    rec.name = h.record;
    rec.rate = h.rate;
    if (h.frequency != static_cast<double>(h.rate)) rec.exact_rate = h.frequency;
    rec.counter_frequency = h.counter_frequency;
    rec.base_counter = h.base_counter;
    rec.base_counter_given = h.base_counter_given;
    rec.base_time = h.base_time;
    rec.base_date = h.base_date;
    for (std::size_t i = 0; i < h.comments.size(); ++i) {
        const bool leading = i < h.comment_places.size() && h.comment_places[i] == 0;
        (leading ? rec.leading_comments : rec.comments).push_back(h.comments[i]);
    }
    // No signals, no end: no annotation lies after it.
    add_annotators(rec, h.frequency, static_cast<std::size_t>(std::numeric_limits<long long>::max()), request);
    return with_frames(std::move(rec), request);
}

Recording read_wfdb_input(const InputRequest& request) {
    check_not_a_signal_file(request.path);
    if (auto only = annotations_only_record(request)) return std::move(*only);
    std::vector<std::string> warnings;
    Recording rec;
    {
        Progress progress("read", request.progress);
        rec = read_wfdb(
            request.path, &warnings, [&](double f) { progress.update(f, request.path); }, read_options(request));
    }
    print_warnings(warnings);
    if (!request.windowed()) {
        rec = with_frames(std::move(rec), request);
        add_annotators(rec, frames_per_second(rec), rec.frames(), request);
        return rec;
    }
    // A window: the annotations of the whole record, moved to it.
    const std::size_t total = with_frames(WfdbReader(request.path, read_options(request)).frames(), request.path);
    add_annotators(rec, frames_per_second(rec), total, request);
    const std::size_t first = std::min(request.first_frame, total);
    keep_header_frames(rec, first, first + rec.frames());
    return rec;
}

void print_reader_warnings(const WfdbReader& reader) { print_warnings(reader.warnings()); }

FrameInput wfdb_frames(const InputRequest& request) {
    check_not_a_signal_file(request.path);
    if (auto only = annotations_only_record(request)) return whole_frames(std::move(*only));
    FrameInput in = with_frames(
        from_reader(std::make_unique<WfdbReader>(request.path, read_options(request)), "", print_reader_warnings),
        request.path);
    add_annotators(in.header, frames_per_second(in.header), in.frames, request);
    return in;
}

// The record's gaps: runs of frames with the same signals missing (any of
// a signal's samples in the frame), read through once; counted in the
// recording's frames (`scale` of them a record frame).
void find_gaps(const InputRequest& request, std::uint64_t scale, InputSummary& s) {
    std::string origin;
    WfdbHeader h = read_wfdb_header(request.path, &origin);
    const auto files = wfdb_disk_files(request.path, request.allow_outside_files);
    WfdbSamples samples(std::move(h), origin, *files);
    const WfdbHeader& r = samples.header();
    const std::size_t fs = samples.frame_samples(), nsig = r.signals.size();
    std::vector<std::int32_t> buf;
    std::vector<bool> missing(nsig), run(nsig);
    std::uint64_t run_start = 0;
    bool in_run = false;
    const auto close = [&](std::uint64_t end) {
        if (!in_run) return;
        in_run = false;
        ++s.gap_count;
        if (s.gaps.size() >= InputSummary::kListedGaps) return;
        InputGap g{run_start * scale, (end - run_start) * scale, ""};
        for (std::size_t i = 0; i < nsig; ++i) {
            if (run[i]) g.signals += (g.signals.empty() ? "" : ",") + r.signals[i].info.name;
        }
        s.gaps.push_back(g);
    };
    constexpr long long kPiece = 4096;
    for (long long at = 0; at < samples.frames();) {
        // Frames no file stores (null signals, null segments): one run of
        // every signal, passed at once, so that the time taken follows the
        // bytes stored and not the frames a header claims.
        if (const long long unstored = samples.unstored_frames(at)) {
            const std::vector<bool> all(nsig, true);
            if (in_run && run != all) close(static_cast<std::uint64_t>(at));
            if (!in_run) in_run = true, run = all, run_start = static_cast<std::uint64_t>(at);
            at += unstored;
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min(kPiece, samples.frames() - at));
        buf.resize(n * fs);
        samples.read(at, n, buf.data());
        for (std::size_t f = 0; f < n; ++f) {
            bool any = false;
            for (std::size_t i = 0; i < nsig; ++i) {
                const std::int32_t* p = buf.data() + f * fs + samples.signal_starts()[i];
                missing[i] = std::find(p, p + r.signals[i].samples_per_frame, kWfdbMissing) !=
                             p + r.signals[i].samples_per_frame;
                any = any || missing[i];
            }
            const std::uint64_t frame = static_cast<std::uint64_t>(at) + f;
            if (in_run && missing != run) close(frame);
            if (any && !in_run) in_run = true, run = missing, run_start = frame;
        }
        at += static_cast<long long>(n);
    }
    close(static_cast<std::uint64_t>(samples.frames()));
}

InputSummary wfdb_summary(const InputRequest& request) {
    InputRequest any = request;
    any.annotations_only = true;
    if (auto only = annotations_only_record(any)) {
        InputSummary s = whole_summary(*only, "WFDB record (no signals: annotations only)", true);
        return s;
    }
    InputSummary s;
    const WfdbReader reader(request.path, {"", request.allow_outside_files});
    s.header = reader.header();
    // Values wider than 16 bits: the calibration the header gives them, not
    // that of their 16-bit view.
    if (reader.wide()) s.header.channels = reader.channels_as_read();
    s.frames = reader.frames();
    add_annotators(s.header, frames_per_second(s.header), static_cast<std::size_t>(s.frames), request);
    s.annotations = s.header.annotations.size();
    const WfdbHeader& h = reader.record();
    for (const auto& sig : h.signals) s.signal_formats.push_back(sig.format);
    const auto record_frames = static_cast<std::uint64_t>(h.frames);
    find_gaps(request, record_frames > 0 ? s.frames / record_frames : 1, s);
    if (h.multi_segment) {
        const std::size_t n = h.segments.size() - (h.segments.front().frames == 0 ? 1 : 0);
        s.format = std::string("WFDB multi-segment record (") +
                   (h.segments.front().frames == 0 ? "variable" : "fixed") + " layout, " + std::to_string(n) +
                   " segment" + (n == 1 ? "" : "s") + ")";
        return s;
    }
    std::string formats;
    std::vector<int> named;
    for (int f : s.signal_formats) {
        if (std::find(named.begin(), named.end(), f) != named.end()) continue;
        named.push_back(f);
        formats += (formats.empty() ? "" : ", ") + std::to_string(f);
    }
    s.format = "WFDB record (signal format " + formats + ")";
    return s;
}

// The header and each signal file it names (once); of a multi-segment
// record, each segment's too.
std::uint64_t wfdb_input_bytes(const InputRequest& request) {
    std::string origin;
    const WfdbHeader h = read_wfdb_header(request.path, &origin);
    const auto files = wfdb_disk_files(request.path, request.allow_outside_files);
    std::uint64_t bytes = InputFile(origin).size();
    const auto add_files = [&](const WfdbHeader& header) {
        std::vector<std::string> seen;
        for (const auto& s : header.signals) {
            if (s.null() || std::find(seen.begin(), seen.end(), s.file) != seen.end()) continue;
            seen.push_back(s.file);
            bytes += files->size(s.file);
        }
    };
    add_files(h);
    for (const auto& seg : h.segments) {
        if (seg.record == "~") continue;
        std::string seg_origin;
        const std::string text = files->segment_header(seg.record, seg_origin);
        bytes += text.size();
        add_files(parse_wfdb_header(text, seg_origin));
    }
    return bytes;
}

void check_wfdb_output(const std::string& path, const OutputChoice& choice) {
    if (!valid_annotator_name(choice.annotator)) {
        throw UsageError("--annotator: '" + choice.annotator + "' is not an annotator name (letters, digits and '_')");
    }
    if (stream_descriptor(path, 1)) {
        throw UsageError(path +
                         ": a WFDB record is a header and a signal file and cannot go to a stream "
                         "(give --format " +
                         join_formats([](const FormatHandler& f) { return f.streams ? f.option : nullptr; }, " or ") +
                         ")");
    }
    const FormatHandler& named = format_of_path(path, unnamed_format());
    if (!named.unnamed) {
        throw UsageError(
            path + ": an " +
            join_formats([](const FormatHandler& f) { return f.extensions.empty() ? nullptr : f.name; }, "/") +
            " name for WFDB output (give --format " + named.option + " or a record name)");
    }
    wfdb_record_name(path);
    const std::string base = wfdb_record_path(path);
    check_output_path(base + ".dat");
    check_output_path(base + ".hea");
}

// A WFDB record's signal file written as the samples come, its header at
// the end. A recording of annotations only is a header of no signal and
// the annotation files.
class WfdbSink : public RecordingSink {
public:
    // format: the signal format that the recording's values need.
    WfdbSink(OutputSet& out, const std::string& path, const OutputChoice& choice, int channels, int format)
        : out_(out), path_(output_path_for(path, *choice.format)), annotator_(choice.annotator) {
        if (channels > 0) writer_.emplace(out, path_, channels, format);
    }
    void write(const std::int16_t* samples, std::size_t count) override {
        if (count > 0) writer_.value().write(samples, count);
    }
    // Values wider than 16 bits are written as they were read.
    std::string write_whole(const Recording& rec) override {
        if (rec.wide_samples.empty()) return RecordingSink::write_whole(rec);
        writer_.value().write_wide(rec.wide_samples.data(), rec.wide_samples.size());
        return finish(rec);
    }
    std::string finish(const Recording& description) override {
        std::vector<std::string> notes;
        std::string names;
        if (writer_) {
            writer_->finish(description, &notes);
            names = writer_->names();
        } else {
            names = header_only(description);
        }
        const double rate = frames_per_second(description);
        for (const auto& f : add_annotation_files(out_, path_, description, rate, annotator_, &notes)) {
            names += ", " + f;
        }
        print_notes(notes);
        return names;
    }

private:
    // The header of a record of no signal: its rate is the annotations'.
    std::string header_only(const Recording& description) {
        const std::string problem = limits::rate_problem(description.rate);
        if (!problem.empty())
            throw Error(path_ + ": sampling rate " + std::to_string(description.rate) + " Hz " + problem);
        check_output_path(path_ + ".hea");
        out_.add(path_ + ".hea", true)
            .write(wfdb_header_text(description, SampleSums(0), wfdb_record_name(path_), "", 16));
        return path_ + ".hea";
    }

    OutputSet& out_;
    std::string path_;
    std::string annotator_;
    std::optional<WfdbWriter> writer_;
};

std::unique_ptr<RecordingSink> wfdb_sink(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                         const Recording& header, std::size_t) {
    const int format = wfdb_format_for(header, choice.wfdb_format);
    if (format != choice.wfdb_format) {
        print_notes({output_path_for(path, *choice.format) + ": signal format " + std::to_string(format) +
                     " for values wider than 16 bits (not " + std::to_string(choice.wfdb_format) + ")"});
    }
    return std::make_unique<WfdbSink>(out, path, choice, header.channel_count(), format);
}

FormatHandler make_wfdb_handler() {
    FormatHandler h;
    h.name = "WFDB";
    h.option = "wfdb";
    h.title = "WFDB";
    h.output_help = "WFDB record OUT.hea + OUT.dat";
    h.unnamed = true;
    h.summary = wfdb_summary;
    h.input_bytes = wfdb_input_bytes;
    h.read = read_wfdb_input;
    h.reads_windows = true;
    h.frames = wfdb_frames;
    h.output_path = wfdb_record_path;
    h.check_output = check_wfdb_output;
    h.sink = wfdb_sink;
    return h;
}

} // namespace

const FormatHandler& wfdb_handler() {
    static const FormatHandler h = make_wfdb_handler();
    return h;
}

} // namespace ecgtool
