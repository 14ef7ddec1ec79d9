#include "records/formats/format_table.hpp"

#include <algorithm>
#include <cctype>
#include <type_traits>

#include "records/base/error.hpp"
#include "records/base/notices.hpp"
#include "records/base/progress.hpp"
#include "records/base/standard_streams.hpp"
#include "records/formats/edf.hpp"
#include "records/formats/stream_input.hpp"
#include "records/formats/wfdb.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

// The extension, of a path longer than it, in any case.
bool has_extension(const std::string& path, const std::string& ext) {
    if (path.size() <= ext.size()) return false;
    return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

Recording with_frames(Recording rec, const std::string& path) {
    if (rec.frames() == 0) throw Error(path + ": the recording holds no frames");
    return rec;
}

Recording chosen(Recording rec, const std::string& leads) {
    if (leads.empty()) return rec; // moved, not copied
    return select_leads(rec, leads);
}

// A whole recording handed out block by block.
class WholeSource : public FrameSource {
public:
    explicit WholeSource(Recording rec) : rec_(std::move(rec)), source_(rec_) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override { return source_.read(out, frames); }

private:
    Recording rec_;
    SampleSource source_;
};

// The chosen channels of another source's frames.
class LeadSource : public FrameSource {
public:
    LeadSource(FrameSource& all, std::size_t channels, std::vector<int> picked)
        : all_(all), channels_(channels), picked_(std::move(picked)) {}
    std::size_t read(std::int16_t* out, std::size_t frames) override {
        buf_.resize(frames * channels_);
        const std::size_t got = all_.read(buf_.data(), frames);
        for (std::size_t k = 0; k < got; ++k) {
            for (std::size_t j = 0; j < picked_.size(); ++j) {
                out[k * picked_.size() + j] = buf_[k * channels_ + static_cast<std::size_t>(picked_[j])];
            }
        }
        return got;
    }

private:
    FrameSource& all_;
    std::size_t channels_;
    std::vector<int> picked_;
    std::vector<std::int16_t> buf_;
};

// A reader's frames with the leads of `wanted`.
template <typename Reader>
FrameInput from_reader(std::unique_ptr<Reader> reader, const std::string& wanted) {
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
    Reader* r = owner->reader.get();
    in.finish = [r] {
        if constexpr (std::is_same_v<Reader, WfdbReader>) {
            print_warnings(r->warnings());
        } else {
            (void)r;
        }
    };
    in.source = std::move(owner);
    return in;
}

FrameInput with_frames(FrameInput in, const std::string& path) {
    if (in.frames == 0) throw Error(path + ": the recording holds no frames");
    return in;
}

// WFDB: a record read through its header.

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

Recording read_wfdb_input(const InputRequest& request) {
    check_not_a_signal_file(request.path);
    std::vector<std::string> warnings;
    Recording rec;
    {
        Progress progress("read", request.progress);
        rec = read_wfdb(request.path, &warnings, [&](double f) { progress.update(f, request.path); });
    }
    print_warnings(warnings);
    rec = with_frames(std::move(rec), request.path);
    return chosen(std::move(rec), request.leads);
}

FrameInput wfdb_frames(const InputRequest& request) {
    check_not_a_signal_file(request.path);
    return with_frames(from_reader(std::make_unique<WfdbReader>(request.path), request.leads), request.path);
}

void check_wfdb_output(const std::string& path, const OutputChoice&) {
    if (stream_descriptor(path, 1)) {
        throw UsageError(path + ": a WFDB record is a header and a signal file and cannot go to a stream "
                                "(give --format edf or bdf)");
    }
    if (format_of_path(path, RecordingFormat::wfdb) != RecordingFormat::wfdb) {
        throw UsageError(path + ": an EDF/BDF name for WFDB output (give --format " +
                         format_name(format_of_path(path, RecordingFormat::edf)) + " or a record name)");
    }
    wfdb_record_name(path);
    const std::string base = wfdb_record_path(path);
    check_output_path(base + ".dat");
    check_output_path(base + ".hea");
}

// A WFDB record's signal file written as the samples come, its header at
// the end.
class WfdbSink : public RecordingSink {
public:
    WfdbSink(OutputSet& out, const std::string& path, const OutputChoice& choice, int channels)
        : path_(output_path_for(path, RecordingFormat::wfdb)), writer_(out, path_, channels, choice.wfdb_format) {}
    void write(const std::int16_t* samples, std::size_t count) override { writer_.write(samples, count); }
    std::string finish(const Recording& description) override {
        writer_.finish(description);
        const std::size_t n = description.annotations.size();
        if (n > 0) {
            print_notes({path_ + ": " + std::to_string(n) + " annotation" + (n == 1 ? "" : "s") +
                         " not written (a WFDB header holds none)"});
        }
        return writer_.names();
    }

private:
    std::string path_;
    WfdbWriter writer_;
};

std::unique_ptr<RecordingSink> wfdb_sink(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                         const Recording& header, std::size_t) {
    return std::make_unique<WfdbSink>(out, path, choice, header.channel_count());
}

// EDF/BDF: read whole through EDFlib, written record by record.

Recording read_edf_input(const InputRequest& request) {
    // EDF signals are chosen while reading: those at another rate are skipped.
    std::vector<std::string> notes;
    Recording rec;
    {
        Progress progress("read", request.progress);
        rec = read_edf(request.path, request.leads, &notes, [&](double f) { progress.update(f, request.path); });
    }
    print_notes(notes);
    return with_frames(std::move(rec), request.path);
}

FrameInput edf_frames(const InputRequest& request) {
    Recording rec = read_edf_input(request);
    FrameInput out;
    out.header = rec.header_only();
    out.header.channels = rec.channels;
    out.frames = rec.frames();
    out.source = std::make_unique<WholeSource>(std::move(rec));
    out.finish = [] {};
    return out;
}

void check_edf_output(const std::string& path, const OutputChoice& choice) {
    check_output_path(output_path_for(path, choice.format));
}

// Data records written as the samples come; header and annotations at the
// end.
class EdfSink : public RecordingSink {
public:
    EdfSink(OutputSet& out, const std::string& path, const OutputChoice& choice, const Recording& header,
            std::size_t expected_frames)
        : writer_(out, output_path_for(path, choice.format), header,
                  choice.format == RecordingFormat::bdf ? EdfType::bdf : EdfType::edf, expected_frames, &notes_) {}
    void write(const std::int16_t* samples, std::size_t count) override { writer_.write(samples, count); }
    std::string finish(const Recording& description) override {
        writer_.finish(description);
        print_notes(notes_);
        return writer_.path();
    }

private:
    std::vector<std::string> notes_;
    EdfWriter writer_;
};

std::unique_ptr<RecordingSink> edf_sink(OutputSet& out, const std::string& path, const OutputChoice& choice,
                                        const Recording& header, std::size_t expected_frames) {
    return std::make_unique<EdfSink>(out, path, choice, header, expected_frames);
}

// Raw samples: read only.

Recording read_raw_input(const InputRequest& request) {
    Recording rec = with_frames(read_raw(request.path, request.layout), request.path);
    return chosen(std::move(rec), request.leads);
}

FrameInput raw_frames(const InputRequest& request) {
    return with_frames(from_reader(std::make_unique<RawReader>(request.path, request.layout), request.leads), request.path);
}

// The packed container: records, not a recording.

std::unique_ptr<PackedInput> packed_file(const std::string& path) { return std::make_unique<PackedInput>(path); }

std::unique_ptr<PackedSink> packed_file_sink(OutputSet& out, const std::string& path) {
    return std::make_unique<PackedSink>(out, path);
}

const std::vector<FormatHandler> kFormats = {
    {"WFDB", {}, read_wfdb_input, wfdb_frames, check_wfdb_output, wfdb_sink, nullptr, nullptr},
    {"EDF/BDF",
     {{".edf", RecordingFormat::edf}, {".bdf", RecordingFormat::bdf}},
     read_edf_input,
     edf_frames,
     check_edf_output,
     edf_sink,
     nullptr,
     nullptr},
    {"raw", {}, read_raw_input, raw_frames, nullptr, nullptr, nullptr, nullptr},
    {"container", {}, nullptr, nullptr, nullptr, nullptr, packed_file, packed_file_sink},
};

enum Entry { kWfdb, kEdf, kRaw, kContainer };

const FormatHandler& handler_of(RecordingFormat f) {
    switch (f) {
    case RecordingFormat::edf:
    case RecordingFormat::bdf: return kFormats[kEdf];
    case RecordingFormat::raw: return kFormats[kRaw];
    default: return kFormats[kWfdb];
    }
}

// The handler of an input: --raw, else the extension (a stream's first
// bytes), else a WFDB record.
const FormatHandler& input_handler(const InputRequest& request) {
    if (!request.raw && is_stream_input(request.path)) {
        const StreamContent content = stream_content(request.path);
        if (content != StreamContent::edf && content != StreamContent::bdf) refuse_stream_input(request.path, content);
    }
    return request.raw ? kFormats[kRaw] : handler_of(format_of_input(request.path, RecordingFormat::wfdb));
}

} // namespace

std::string RecordingSink::write_whole(const Recording& rec) {
    write(rec.samples.data(), rec.samples.size());
    return finish(rec);
}

const std::vector<FormatHandler>& format_table() { return kFormats; }

RecordingFormat parse_recording_format(const std::string& name) {
    if (name == "wfdb") return RecordingFormat::wfdb;
    if (name == "edf") return RecordingFormat::edf;
    if (name == "bdf") return RecordingFormat::bdf;
    throw UsageError("--format must be wfdb, edf or bdf, not '" + name + "'");
}

const char* format_name(RecordingFormat f) {
    switch (f) {
    case RecordingFormat::edf: return "edf";
    case RecordingFormat::bdf: return "bdf";
    case RecordingFormat::raw: return "raw";
    default: return "wfdb";
    }
}

RecordingFormat format_of_path(const std::string& path, RecordingFormat fallback) {
    for (const FormatHandler& h : kFormats) {
        for (const auto& [ext, format] : h.extensions) {
            if (has_extension(path, ext)) return format;
        }
    }
    return fallback;
}

RecordingFormat format_of_input(const std::string& path, RecordingFormat fallback) {
    if (!is_stream_input(path)) return format_of_path(path, fallback);
    switch (stream_content(path)) {
    case StreamContent::edf: return RecordingFormat::edf;
    case StreamContent::bdf: return RecordingFormat::bdf;
    default: return fallback;
    }
}

std::string output_path_for(const std::string& path, RecordingFormat f) {
    if (stream_descriptor(path, 1)) return path;
    if (f == RecordingFormat::wfdb) return wfdb_record_path(path);
    if (format_of_path(path, RecordingFormat::wfdb) != RecordingFormat::wfdb) return path; // .edf or .bdf
    return path + (f == RecordingFormat::bdf ? ".bdf" : ".edf");
}

Recording read_input(const InputRequest& request) { return input_handler(request).read(request); }

FrameInput open_input(const InputRequest& request) { return input_handler(request).frames(request); }

void check_recording_output(const std::string& path, const OutputChoice& choice) {
    handler_of(choice.format).check_output(path, choice);
}

std::unique_ptr<RecordingSink> open_recording_sink(OutputSet& out, const std::string& path,
                                                   const OutputChoice& choice, const Recording& header,
                                                   std::size_t expected_frames) {
    return handler_of(choice.format).sink(out, path, choice, header, expected_frames);
}

std::string add_recording(OutputSet& out, const std::string& path, const Recording& rec, const OutputChoice& choice) {
    return open_recording_sink(out, path, choice, rec, rec.frames())->write_whole(rec);
}

std::unique_ptr<PackedInput> open_packed_input(const std::string& path) {
    return kFormats[kContainer].packed_input(path);
}

std::unique_ptr<PackedSink> open_packed_sink(OutputSet& out, const std::string& path) {
    return kFormats[kContainer].packed_sink(out, path);
}

} // namespace ecgtool
