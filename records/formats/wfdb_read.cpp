#include "records/formats/wfdb.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "records/base/error.hpp"
#include "records/formats/wfdb_signal_formats.hpp"

namespace ecgtool {

namespace {

// Samples decoded per read: bounded work memory whatever the file's size.
constexpr std::size_t kChunkSamples = std::size_t{1} << 16;

class LoadedFiles : public SignalFiles {
public:
    explicit LoadedFiles(const std::function<Bytes(const std::string&)>& load) : load_(load) {}
    std::uint64_t size(const std::string& file) override { return get(file).size(); }
    std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) override {
        const Bytes& b = get(file);
        if (offset >= b.size()) return 0;
        const std::size_t k = std::min<std::size_t>(n, b.size() - static_cast<std::size_t>(offset));
        std::copy_n(b.data() + offset, k, static_cast<std::uint8_t*>(out));
        return k;
    }

private:
    const Bytes& get(const std::string& file) {
        if (file != name_ || !loaded_) bytes_ = load_(file), name_ = file, loaded_ = true;
        return bytes_;
    }
    const std::function<Bytes(const std::string&)>& load_;
    std::string name_;
    Bytes bytes_;
    bool loaded_ = false;
};

} // namespace

namespace {

// The signals of one signal file, and how many frames that file holds.
struct Group {
    std::size_t first, count;
    long long frames_available;
};

struct SignalLayout {
    std::vector<Group> groups;
    long long frames = 0; // of the record
};

// What the header's signal files hold, checked against the header's length
// (without one, the shortest file sets it); nothing is read yet.
SignalLayout signal_layout(const WfdbHeader& h, const std::string& origin, SignalFiles& files) {
    SignalLayout l;
    const std::size_t nsig = h.signals.size();
    for (std::size_t i = 0; i < nsig;) {
        std::size_t j = i;
        while (j < nsig && h.signals[j].file == h.signals[i].file) ++j;
        const WfdbSignal& s = h.signals[i];
        const std::uint64_t size = files.size(s.file);
        const long long usable = size > static_cast<std::uint64_t>(s.offset)
                                     ? static_cast<long long>(std::min<std::uint64_t>(size - s.offset, 1ULL << 62))
                                     : 0;
        const WfdbSignalFormat& f = *find_wfdb_signal_format(s.format);
        const auto samples = static_cast<long long>(wfdb_samples_in(f, static_cast<std::uint64_t>(usable)));
        l.groups.push_back({i, j - i, samples / static_cast<long long>(j - i)});
        i = j;
    }
    l.frames = h.frames;
    if (!h.frames_known) {
        l.frames = l.groups.front().frames_available;
        for (const auto& g : l.groups) l.frames = std::min(l.frames, g.frames_available);
    }
    for (const auto& g : l.groups) {
        if (g.frames_available < l.frames) {
            throw Error(h.signals[g.first].file + ": signal file holds " + std::to_string(g.frames_available) +
                        " frames, " + origin + " says " + std::to_string(l.frames));
        }
    }
    if (l.frames > (1LL << 31) / static_cast<long long>(nsig)) {
        throw Error(origin + ": recording too long (" + std::to_string(l.frames) + " frames)");
    }
    return l;
}

// Frames [first, first + n) of every signal into out, interleaved, read in
// bounded pieces; done(samples) after each piece.
void decode_frames(const WfdbHeader& h, const SignalLayout& l, SignalFiles& files, std::size_t first, std::size_t n,
                   std::int16_t* out, const std::function<void(std::size_t)>& done) {
    const std::size_t nsig = h.signals.size();
    std::vector<std::int32_t> chunk;
    Bytes raw;
    for (const auto& g : l.groups) {
        const WfdbSignal& s = h.signals[g.first];
        const WfdbSignalFormat& f = *find_wfdb_signal_format(s.format);
        // Samples [from, to) of this file; pieces start on a group.
        const std::size_t from = first * g.count, to = (first + n) * g.count;
        const std::size_t aligned = from - from % f.group_samples;
        const std::size_t piece = kChunkSamples - kChunkSamples % f.group_samples;
        for (std::size_t at = aligned; at < to; at += piece) {
            const std::size_t k = std::min(piece, to - at);
            raw.resize(static_cast<std::size_t>(wfdb_sample_bytes(f, k)));
            const std::uint64_t pos = static_cast<std::uint64_t>(s.offset) + wfdb_sample_bytes(f, at);
            if (files.read(s.file, pos, raw.data(), raw.size()) != raw.size()) {
                throw Error(s.file + ": signal file shorter than it was (changed while read)");
            }
            chunk.resize(k);
            f.decode(raw.data(), k, chunk.data());
            for (std::size_t i = at < from ? from - at : 0; i < k; ++i) {
                const std::size_t frame = (at + i) / g.count - first, ch = g.first + (at + i) % g.count;
                out[frame * nsig + ch] = static_cast<std::int16_t>(chunk[i]);
            }
            if (done) done(k);
        }
    }
}

// The recording the header describes, without samples.
Recording described(const WfdbHeader& h, std::vector<std::string>* warnings) {
    Recording rec;
    rec.name = h.record;
    rec.rate = h.rate;
    rec.counter_frequency = h.counter_frequency;
    rec.base_counter = h.base_counter;
    rec.base_counter_given = h.base_counter_given;
    rec.base_time = h.base_time;
    rec.base_date = h.base_date;
    const std::size_t nsig = h.signals.size();
    for (const auto& s : h.signals) rec.channels.push_back(s.info);
    // Comments before the record line, before a signal's line, or after all.
    for (std::size_t i = 0; i < h.comments.size(); ++i) {
        const std::size_t place = i < h.comment_places.size() ? h.comment_places[i] : nsig + 1;
        if (place == 0) rec.leading_comments.push_back(h.comments[i]);
        else if (place <= nsig) rec.channels[place - 1].comments_before.push_back(h.comments[i]);
        else rec.comments.push_back(h.comments[i]);
    }
    if (warnings) warnings->insert(warnings->end(), h.warnings.begin(), h.warnings.end());
    return rec;
}

void checksum_warnings(const WfdbHeader& h, const std::string& origin, const SampleSums& sums,
                       std::vector<std::string>* warnings) {
    for (std::size_t c = 0; c < h.signals.size(); ++c) {
        if (!h.signals[c].has_checksum) continue;
        const std::uint16_t sum = sums.checksum[c];
        const auto want = static_cast<std::uint16_t>(h.signals[c].checksum);
        if (sum != want) {
            warnings->push_back(h.signals[c].file + ": signal " + std::to_string(c) + " (" + h.signals[c].info.name +
                                ") checksum " + std::to_string(static_cast<std::int16_t>(sum)) + ", " + origin +
                                " says " + std::to_string(h.signals[c].checksum));
        }
    }
}

} // namespace

Recording decode_wfdb(const WfdbHeader& h, const std::string& origin, SignalFiles& files,
                      std::vector<std::string>* warnings, const std::function<void(double)>& progress) {
    Recording rec = described(h, warnings);
    const SignalLayout l = signal_layout(h, origin, files);
    rec.samples.assign(static_cast<std::size_t>(l.frames) * h.signals.size(), 0);
    std::size_t done = 0; // samples decoded
    decode_frames(h, l, files, 0, static_cast<std::size_t>(l.frames), rec.samples.data(), [&](std::size_t k) {
        done += k;
        if (progress) progress(static_cast<double>(done) / static_cast<double>(rec.samples.size()));
    });
    if (warnings) {
        SampleSums sums(rec.channel_count());
        sums.add(rec.samples.data(), rec.samples.size());
        checksum_warnings(h, origin, sums, warnings);
    }
    return rec;
}

Recording decode_wfdb(const WfdbHeader& h, const std::string& origin,
                      const std::function<Bytes(const std::string&)>& load,
                      std::vector<std::string>* warnings) {
    LoadedFiles files(load);
    return decode_wfdb(h, origin, files, warnings);
}

namespace {

// The signal files of a record on disk, each opened once.
class DiskFiles : public SignalFiles {
public:
    explicit DiskFiles(std::string dir) : dir_(std::move(dir)) {}
    std::uint64_t size(const std::string& file) override { return open(file).size(); }
    std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) override {
        return open(file).read_at(offset, out, n);
    }

private:
    const InputFile& open(const std::string& file) {
        for (const auto& f : open_) {
            if (f.first == file) return *f.second;
        }
        open_.emplace_back(file, std::make_unique<InputFile>(file.front() == '/' ? file : dir_ + file));
        return *open_.back().second;
    }
    std::string dir_;
    std::vector<std::pair<std::string, std::unique_ptr<InputFile>>> open_;
};

// A header is text of a few kB; anything near this is not one.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;

} // namespace

Recording read_wfdb(const std::string& path, std::vector<std::string>* warnings,
                    const std::function<void(double)>& progress) {
    const std::string base = wfdb_record_path(path);
    const std::string hea = base + ".hea";
    const Bytes text = read_file(hea, kMaxHeaderBytes, "a header");
    const WfdbHeader h = parse_wfdb_header(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    const std::size_t slash = base.find_last_of('/');
    DiskFiles files(slash == std::string::npos ? std::string() : base.substr(0, slash + 1));
    return decode_wfdb(h, hea, files, warnings, progress);
}

struct WfdbReader::State {
    std::string hea;
    WfdbHeader header;
    DiskFiles files;
    SignalLayout layout;
    SampleSums sums;
    Recording described;
    std::size_t next = 0;
    std::vector<std::string> warnings;

    State(std::string h, WfdbHeader parsed, std::string dir)
        : hea(std::move(h)), header(std::move(parsed)), files(std::move(dir)),
          sums(static_cast<int>(header.signals.size())) {}
};

WfdbReader::WfdbReader(const std::string& path) {
    const std::string base = wfdb_record_path(path);
    const std::string hea = base + ".hea";
    const Bytes text = read_file(hea, kMaxHeaderBytes, "a header");
    WfdbHeader h = parse_wfdb_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
    const std::size_t slash = base.find_last_of('/');
    state_ = std::make_unique<State>(hea, std::move(h),
                                     slash == std::string::npos ? std::string() : base.substr(0, slash + 1));
    state_->described = described(state_->header, &state_->warnings);
    state_->layout = signal_layout(state_->header, hea, state_->files);
}

WfdbReader::~WfdbReader() = default;

const Recording& WfdbReader::header() const { return state_->described; }

std::size_t WfdbReader::frames() const { return static_cast<std::size_t>(state_->layout.frames); }

std::size_t WfdbReader::read(std::int16_t* out, std::size_t n) {
    State& st = *state_;
    n = std::min(n, frames() - st.next);
    decode_frames(st.header, st.layout, st.files, st.next, n, out, nullptr);
    st.sums.add(out, n * st.header.signals.size());
    st.next += n;
    return n;
}

std::vector<std::string> WfdbReader::warnings() const {
    std::vector<std::string> out = state_->warnings;
    if (state_->next == frames()) checksum_warnings(state_->header, state_->hea, state_->sums, &out);
    return out;
}

void SampleSums::add(const std::int16_t* samples, std::size_t count) {
    const std::size_t nch = checksum.size();
    if (nch == 0) return;
    for (std::size_t i = 0; i < count; ++i, ++added_) {
        const std::size_t c = static_cast<std::size_t>(added_ % nch);
        if (added_ < nch) init[c] = samples[i];
        checksum[c] = static_cast<std::uint16_t>(checksum[c] + static_cast<std::uint16_t>(samples[i]));
    }
    frames = static_cast<std::size_t>(added_ / nch);
}

} // namespace ecgtool
