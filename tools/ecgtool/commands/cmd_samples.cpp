// samples: a recording's samples as text, one line per frame, as WFDB's
// rdsamp prints them: the frame number, then each signal's value. A WFDB
// record is read at its own width, only the frames asked for (a seek, not
// a scan), and a packed file only in the records that hold them; other
// inputs through their readers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/frame_of.hpp"
#include "records/base/error.hpp"
#include "records/base/notices.hpp"
#include "records/base/standard_streams.hpp"
#include "records/base/text_parse.hpp"
#include "records/formats/format_table.hpp"
#include "records/formats/handler_parts.hpp"
#include "records/formats/stream_input.hpp"
#include "records/formats/wfdb_samples.hpp"
#include "records/host/unpack_container.hpp"
#include "records/model/gaps.hpp"

namespace ecgtool {

namespace {

// What is printed: the signals, their samples per frame and calibration,
// and a reader of frames (each frame every signal's samples in turn).
struct SampleTable {
    std::vector<std::string> names;
    std::vector<int> per_frame;
    std::vector<ChannelInfo> info;
    double frequency = 0; // frames per second
    long long frames = -1; // -1: not known before the frames are read
    // n frames from frame `first` on into out: the frames read, fewer only
    // at the end.
    std::function<std::size_t(long long first, std::size_t n, std::int32_t* out)> read;
    // Where `frames` is not known: the frames of the input as far as it was
    // read (the whole input once a read came back short).
    std::function<long long()> frames_seen;
    // Where given: the frames before `end` will be read, in order.
    std::function<void(long long end)> plan;
    std::function<std::vector<std::string>()> notes = [] { return std::vector<std::string>{}; };
};

// A 16-bit sample as printed: a gap (kGapSample) is a missing value, as
// WFDB's format 16 holds it.
std::int32_t printed_value(std::int16_t v) { return v == kGapSample ? kWfdbMissing : v; }

// A WFDB record through its own samples: any frame at once.
SampleTable wfdb_table(const InputRequest& in, std::shared_ptr<void>& keep) {
    std::string origin;
    WfdbHeader h = read_wfdb_header(in.path, &origin);
    struct Held {
        std::unique_ptr<SignalFiles> files;
        std::unique_ptr<WfdbSamples> samples;
    };
    auto held = std::make_shared<Held>();
    held->files = wfdb_disk_files(in.path, in.allow_outside_files);
    held->samples = std::make_unique<WfdbSamples>(std::move(h), origin, *held->files);
    keep = held;
    SampleTable t;
    const WfdbHeader& r = held->samples->header();
    for (const auto& s : r.signals) {
        t.names.push_back(s.info.name);
        t.per_frame.push_back(s.samples_per_frame);
        t.info.push_back(s.info);
    }
    t.frequency = r.frequency;
    t.frames = held->samples->frames();
    WfdbSamples* samples = held->samples.get();
    t.read = [samples](long long first, std::size_t n, std::int32_t* out) {
        samples->read(first, n, out);
        return n;
    };
    t.notes = [samples] { return samples->notes(); };
    return t;
}

// Any other input through its frame reader, read in order from the start.
SampleTable frames_table(const InputRequest& in, std::shared_ptr<void>& keep) {
    auto input = std::make_shared<FrameInput>(open_input(in));
    keep = input;
    SampleTable t;
    for (const auto& ch : input->header.channels) {
        t.names.push_back(ch.name);
        t.per_frame.push_back(1);
        t.info.push_back(ch);
    }
    t.frequency = input->header.rate;
    t.frames = static_cast<long long>(input->frames);
    auto next = std::make_shared<long long>(0);
    t.read = [input, next](long long first, std::size_t n, std::int32_t* out) {
        const std::size_t nch = input->header.channels.size();
        std::vector<std::int16_t> buf;
        while (*next < first + static_cast<long long>(n)) {
            const auto want =
                static_cast<std::size_t>(std::min<long long>(4096, first + static_cast<long long>(n) - *next));
            buf.resize(want * nch);
            const std::size_t got = input->source->read(buf.data(), want);
            if (got == 0) throw Error("the recording ends early");
            for (std::size_t f = 0; f < got; ++f) {
                const long long at = *next + static_cast<long long>(f);
                if (at < first) continue;
                for (std::size_t c = 0; c < nch; ++c) {
                    out[static_cast<std::size_t>(at - first) * nch + c] = printed_value(buf[f * nch + c]);
                }
            }
            *next += static_cast<long long>(got);
        }
        return n;
    };
    return t;
}

// A packed file restored record by record: the records before the frames
// asked for are passed unread, none after them is read. Values wider than
// 16 bits are printed as they are, with the calibration they were read
// with, as the record they were packed from prints them.
SampleTable packed_table(const InputRequest& in, std::size_t threads, std::shared_ptr<void>& keep) {
    struct Held {
        std::unique_ptr<PackedInput> input;
        Progress quiet{"unpack", false};
        std::unique_ptr<RestoredFrames> frames;
        std::vector<std::int16_t> buf;
    };
    auto held = std::make_shared<Held>();
    held->input = open_packed_input(in.path);
    held->frames = std::make_unique<RestoredFrames>(held->input->records(), held->quiet, threads);
    if (held->frames->container().channels.empty()) refuse_annotations_only(in.path);
    keep = held;
    SampleTable t;
    const Recording header = held->frames->header();
    for (const auto& ch : held->frames->wide() ? header.wide_channels : header.channels) {
        t.names.push_back(ch.name);
        t.per_frame.push_back(1);
        t.info.push_back(ch);
    }
    t.frequency = held->frames->container().rate;
    Held* h = held.get();
    t.read = [h](long long first, std::size_t n, std::int32_t* out) {
        const std::size_t nch = h->frames->container().channels.size();
        h->buf.resize(n * nch);
        if (h->frames->wide()) return h->frames->read(static_cast<std::uint64_t>(first), n, h->buf.data(), out);
        const std::size_t got = h->frames->read(static_cast<std::uint64_t>(first), n, h->buf.data());
        std::transform(h->buf.begin(), h->buf.begin() + static_cast<std::ptrdiff_t>(got * nch), out, printed_value);
        return got;
    };
    t.frames_seen = [h] { return static_cast<long long>(h->frames->frames_passed()); };
    t.plan = [h](long long end) { h->frames->plan(static_cast<std::uint64_t>(end)); };
    return t;
}

// Whether the input is a packed file (told by its first bytes).
bool packed_input(const InputRequest& in) {
    if (in.raw || !(is_stream_input(in.path) || file_exists(in.path))) return false;
    const FormatHandler* content = format_of_content(in.path);
    return content && content->packed_input;
}

std::vector<std::size_t> chosen_signals(const SampleTable& t, const std::string& wanted) {
    std::vector<std::size_t> out;
    if (wanted.empty()) {
        for (std::size_t i = 0; i < t.names.size(); ++i) out.push_back(i);
        return out;
    }
    std::size_t pos = 0;
    while (pos <= wanted.size()) {
        std::size_t comma = wanted.find(',', pos);
        if (comma == std::string::npos) comma = wanted.size();
        const std::string item = wanted.substr(pos, comma - pos);
        const auto index = parse_integer(item);
        std::size_t found = t.names.size();
        if (index && *index >= 0 && static_cast<std::size_t>(*index) < t.names.size()) {
            found = static_cast<std::size_t>(*index);
        } else {
            found = static_cast<std::size_t>(std::find(t.names.begin(), t.names.end(), item) - t.names.begin());
        }
        if (found == t.names.size()) throw UsageError("--signals: no signal '" + item + "'");
        out.push_back(found);
        pos = comma + 1;
    }
    return out;
}

void append_value(std::string& line, std::int32_t v, const ChannelInfo& ch, bool physical) {
    if (v == kWfdbMissing) {
        line += '-';
        return;
    }
    char text[48];
    if (physical) {
        // An uncalibrated signal is taken at WFDB's default gain of 200.
        const double gain = ch.gain > 0 ? ch.gain : 200.0;
        std::snprintf(text, sizeof text, "%.8f", (static_cast<double>(v) - ch.baseline) / gain);
    } else {
        std::snprintf(text, sizeof text, "%d", v);
    }
    line += text;
}

} // namespace

int run_samples(const SamplesJob& job) {
    std::shared_ptr<void> keep;
    const bool packed = packed_input(job.input);
    const bool wfdb = !packed && !job.input.raw && input_format(job.input).unnamed;
    const SampleTable t = packed ? packed_table(job.input, job.threads, keep)
                          : wfdb ? wfdb_table(job.input, keep)
                                 : frames_table(job.input, keep);
    const SamplesRequest& q = job.samples;
    const long long first = frame_of(q.from, t.frequency, "from");
    const long long known = t.frames < 0 ? LLONG_MAX : t.frames;
    const long long end = q.to.empty() ? known : std::min(known, frame_of(q.to, t.frequency, "to"));
    const auto beyond = [&] {
        return Error(job.input.path + ": --from lies at or beyond the end (" +
                     std::to_string(t.frames_seen ? t.frames_seen() : t.frames) + " frames)");
    };
    if (first >= known) throw beyond();
    if (end <= first) throw UsageError("--to must lie after --from");
    const std::vector<std::size_t> signals = chosen_signals(t, q.signals);
    if (t.plan) t.plan(end);
    std::vector<std::size_t> starts;
    std::size_t frame_samples = 0;
    for (int k : t.per_frame) starts.push_back(frame_samples), frame_samples += static_cast<std::size_t>(k);
    int rows = 1; // lines per frame
    if (q.high_resolution) {
        for (std::size_t s : signals) rows = std::max(rows, t.per_frame[s]);
    }
    const char sep = q.csv ? ',' : '\t';
    std::string out;
    if (q.names) {
        out += "sample";
        for (std::size_t s : signals) out += sep + t.names[s];
        out += '\n';
    }
    std::vector<std::int32_t> buf;
    constexpr long long kPiece = 4096;
    for (long long at = first; at < end; at += kPiece) {
        const auto n = static_cast<std::size_t>(std::min(kPiece, end - at));
        buf.resize(n * frame_samples);
        const std::size_t got = t.read(at, n, buf.data());
        if (got == 0 && at == first) throw beyond();
        for (std::size_t f = 0; f < got; ++f) {
            const std::int32_t* frame = buf.data() + f * frame_samples;
            for (int row = 0; row < rows; ++row) {
                out += std::to_string((at + static_cast<long long>(f)) * rows + row);
                for (std::size_t s : signals) {
                    out += sep;
                    const int k = t.per_frame[s];
                    const std::int32_t* p = frame + starts[s];
                    std::int32_t v = 0;
                    if (q.high_resolution) {
                        v = p[static_cast<std::size_t>(row * k / rows)];
                    } else if (k == 1) {
                        v = p[0];
                    } else {
                        // One value per frame: the mean of the frame's samples
                        // (missing where any is missing).
                        long long sum = 0;
                        bool missing = false;
                        for (int j = 0; j < k; ++j) missing |= p[j] == kWfdbMissing, sum += p[j];
                        v = missing ? kWfdbMissing : static_cast<std::int32_t>(sum / k);
                    }
                    append_value(out, v, t.info[s], q.physical);
                }
                out += '\n';
            }
        }
        write_stdout(out);
        out.clear();
        if (got < n) break;
    }
    write_stdout(out);
    print_warnings(t.notes());
    return 0;
}

} // namespace ecgtool
