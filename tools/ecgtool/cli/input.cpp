#include "cli/input.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/progress.hpp"
#include "cli/option_list.hpp"
#include "cli/output_recording.hpp"
#include "cli/params.hpp"
#include "formats/edf.hpp"
#include "formats/raw_input.hpp"
#include "formats/wfdb.hpp"
#include "model/leads.hpp"

namespace ecgtool {

namespace {

bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A signal file named instead of its record: say what to name.
void check_not_a_signal_file(const std::string& path) {
    if (file_exists(wfdb_record_path(path) + ".hea")) return;
    if (ends_with(path, ".dat")) {
        const std::string record = path.substr(0, path.size() - 4);
        throw Error(path + ": a signal file, not a record: name the record (" + record + " for " + record +
                    ".hea)" + (file_exists(record + ".hea") ? "" : ", whose header " + record + ".hea is missing"));
    }
}

// The layout of --raw input from --channels, --rate and --gain.
RawLayout raw_layout(const Args& a) {
    RawLayout layout;
    layout.channels = static_cast<int>(a.number_if(opt::channels).value_or(0));
    layout.rate = static_cast<int>(a.number_if(opt::rate).value_or(0));
    layout.gain = a.number(opt::gain);
    return layout;
}

// A record or EDF file describes itself: the raw layout options do not apply.
void refuse_raw_options(const Args& a) {
    if (a.given(opt::channels) || a.given(opt::rate) || a.given(opt::gain)) {
        throw UsageError("--channels, --rate and --gain describe --raw input");
    }
}

} // namespace

std::uint64_t input_bytes(const Args& a) {
    const std::string& path = a.positional().at(0);
    if (a.flag(opt::raw) || is_edf_path(path)) return InputFile(path).size();
    // A record: its header and each signal file it names once.
    const std::string base = wfdb_record_path(path), hea = base + ".hea";
    const Bytes text = read_file(hea);
    const WfdbHeader h = parse_wfdb_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    const std::size_t slash = base.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    std::uint64_t bytes = text.size();
    std::vector<std::string> files;
    for (const auto& s : h.signals) {
        if (std::find(files.begin(), files.end(), s.file) != files.end()) continue;
        files.push_back(s.file);
        bytes += InputFile(!s.file.empty() && s.file.front() == '/' ? s.file : dir + s.file).size();
    }
    return bytes;
}

Recording load_input(const Args& a) {
    const std::string& path = a.positional().at(0);
    Recording rec;
    if (a.flag(opt::raw)) {
        rec = read_raw(path, raw_layout(a));
    } else {
        refuse_raw_options(a);
        if (is_edf_path(path)) {
            // EDF signals are chosen while reading: those at another rate are skipped.
            std::vector<std::string> notes;
            {
                Progress progress("read", show_progress(a));
                rec = read_edf(path, a.text(opt::leads), &notes, [&](double f) { progress.update(f, path); });
            }
            print_notes(notes);
            if (rec.frames() == 0) throw Error(path + ": the recording holds no frames");
            return rec;
        }
        check_not_a_signal_file(path);
        std::vector<std::string> warnings;
        {
            Progress progress("read", show_progress(a));
            rec = read_wfdb(path, &warnings, [&](double f) { progress.update(f, path); });
        }
        for (const auto& w : warnings) std::fprintf(stderr, "ecgtool: warning: %s\n", w.c_str());
    }
    if (rec.frames() == 0) throw Error(path + ": the recording holds no frames");
    if (a.text(opt::leads).empty()) return rec; // moved, not copied
    return select_leads(rec, a.text(opt::leads));
}

namespace {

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

template <typename Reader>
StreamInput from_reader(std::unique_ptr<Reader> reader, const std::string& wanted) {
    StreamInput in;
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
            for (const auto& w : r->warnings()) std::fprintf(stderr, "ecgtool: warning: %s\n", w.c_str());
        } else {
            (void)r;
        }
    };
    in.source = std::move(owner);
    return in;
}

} // namespace

StreamInput open_stream_input(const Args& a) {
    const std::string& path = a.positional().at(0);
    StreamInput in;
    if (a.flag(opt::raw)) {
        in = from_reader(std::make_unique<RawReader>(path, raw_layout(a)), a.text(opt::leads));
    } else if (is_edf_path(path)) {
        Recording rec = load_input(a);
        in.header = rec.header_only();
        in.header.channels = rec.channels;
        in.frames = rec.frames();
        in.source = std::make_unique<WholeSource>(std::move(rec));
        in.finish = [] {};
        return in;
    } else {
        refuse_raw_options(a);
        check_not_a_signal_file(path);
        in = from_reader(std::make_unique<WfdbReader>(path), a.text(opt::leads));
    }
    if (in.frames == 0) throw Error(path + ": the recording holds no frames");
    return in;
}

} // namespace ecgtool
