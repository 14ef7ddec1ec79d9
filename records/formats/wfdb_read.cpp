/*
 * Reads WFDB records into interleaved 16-bit frames, from files on disk or from bytes that a
 * caller's function supplies. The header settles a view first: which signals are kept, at how many
 * samples per record frame, and how far their values are shifted right. The reader then decodes
 * record frames in pieces through WfdbSamples, picks out the kept signals and narrows them. Its
 * position is shared state: a seek sets it, reads move it on, and the warnings depend on how far
 * it got. decode_wfdb drives one reader over a range of frames and gathers the samples, the notes
 * and, where they apply, the unshifted values.
 */
#include "records/formats/wfdb.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/formats/wfdb_samples.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

// The default for sources that hold signal files alone; a source that can supply segment headers
// overrides it and fills in the origin.
std::string SignalFiles::segment_header(const std::string& record, std::string&) {
    throw Error("segment " + record + ": the headers of segments are not at hand");
}

namespace {

// Record frames decoded per piece: bounded work memory whatever the
// record's length.
constexpr std::size_t kPieceFrames = 4096;

// Loads a file whole at its first use and keeps it for the life of the object, so size and later
// reads see the same bytes.
class LoadedFiles : public SignalFiles {
public:
    explicit LoadedFiles(const std::function<Bytes(const std::string&)>& load) : load_(load) {}
    std::uint64_t size(const std::string& file) override { return get(file).size(); }
    std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) override {
        const Bytes& b = get(file);
        // An offset at or past the end reads nothing, which also keeps the subtraction below from
        // wrapping round.
        if (offset >= b.size()) return 0;
        // A read across the end is cut short: 5 bytes asked at offset 8 of a 10-byte file give 2.
        const std::size_t k = std::min<std::size_t>(n, b.size() - static_cast<std::size_t>(offset));
        std::copy_n(b.data() + offset, k, static_cast<std::uint8_t*>(out));
        return k;
    }
    std::string segment_header(const std::string& record, std::string& origin) override {
        origin = record + ".hea";
        const Bytes& b = get(origin);
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }

private:
    // The reference stays good while other files are added, since a std::map doesn't move its
    // elements. If load_ throws, no entry is made and the next call tries again.
    const Bytes& get(const std::string& file) {
        auto it = loaded_.find(file);
        if (it == loaded_.end()) it = loaded_.emplace(file, load_(file)).first;
        return it->second;
    }
    // Held by reference: the function must outlive this object.
    const std::function<Bytes(const std::string&)>& load_;
    std::map<std::string, Bytes> loaded_;
};

// A header is text of a few kB; anything near this is not one.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;

// Whether `name` (a signal file or segment of a header in `dir`) stays in
// that directory: not absolute, and no ".." climbing above it.
bool inside_directory(const std::string& name) {
    // Judged by the text alone; links are looked at in DiskFiles::path_of.
    if (name.empty() || name.front() == '/') return false;
    int depth = 0;
    std::size_t pos = 0;
    // The bound is <= so that a name ending in '/' gets one last, empty part, which changes
    // nothing. "a/../b" goes through depths 1, 0, 1 and is accepted.
    while (pos <= name.size()) {
        std::size_t end = name.find('/', pos);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(pos, end - pos);
        if (part == "..") {
            // Checked at each part, not just at the end: "../x/b" is refused although its final
            // depth would be positive.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        pos = end + 1;
    }
    return true;
}

// The signal files of a record on disk, each opened once.
class DiskFiles : public SignalFiles {
public:
    DiskFiles(std::string dir, std::string origin, bool allow_outside)
        : dir_(std::move(dir)), origin_(std::move(origin)), allow_outside_(allow_outside) {}
    std::uint64_t size(const std::string& file) override { return open(file).size(); }
    std::size_t read(const std::string& file, std::uint64_t offset, void* out, std::size_t n) override {
        return open(file).read_at(offset, out, n);
    }
    std::string segment_header(const std::string& record, std::string& origin) override {
        origin = path_of(record, "segment") + ".hea";
        const Bytes text = read_file(origin, kMaxHeaderBytes, "a header");
        return std::string(reinterpret_cast<const char*>(text.data()), text.size());
    }

private:
    // A name that climbs out, or a link that leads out of the directory, is
    // refused unless allowed.
    std::string path_of(const std::string& name, const char* what) const {
        // Two checks are needed: this one on the name as written, the next on where the path leads
        // on disk.
        if (!allow_outside_ && !inside_directory(name)) {
            throw Error(origin_ + ": " + what + " " + name +
                        " lies outside the record's directory (refused unless files outside it are allowed)");
        }
        // dir_ is empty or ends in '/', so it can be joined as it is. An absolute name gets this
        // far only when outside files are allowed.
        const std::string path = name.front() == '/' ? name : dir_ + name;
        // The caller adds ".hea" to a segment's path only afterwards, so the link check has to add
        // it here to look at the file that will be opened.
        const std::string suffix = std::string(what) == "segment" ? ".hea" : "";
        if (!allow_outside_ && !resolves_inside(path + suffix, dir_)) {
            throw Error(origin_ + ": " + what + " " + name + suffix +
                        " is a link out of the record's directory (refused unless files outside it are allowed)");
        }
        return path;
    }
    // The reference is good until a later call evicts that file. Growth of the list doesn't harm
    // it, as the files are held by pointer. Eviction takes the file opened longest ago, even if it
    // was used just now; path_of runs again when it is reopened.
    const InputFile& open(const std::string& file) {
        for (const auto& f : open_) {
            if (f.first == file) return *f.second;
        }
        // Segments' files come and go: a few stay open.
        if (open_.size() >= 16) open_.erase(open_.begin());
        open_.emplace_back(file, std::make_unique<InputFile>(path_of(file, "signal file")));
        return *open_.back().second;
    }
    std::string dir_, origin_;
    bool allow_outside_;
    std::vector<std::pair<std::string, std::unique_ptr<InputFile>>> open_;
};

// Keeps the trailing slash: "a/b/100" gives "a/b/", and a bare "100" gives an empty string.
std::string directory_of(const std::string& base) {
    const std::size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
}

// The recording's view of a record: the signals at one number of samples
// per frame, each recording frame one sample of each, values at most 16
// bits wide.
struct LeadView {
    // Indices into the header's signals; shift and described.channels run parallel to this list.
    std::vector<std::size_t> signals; // the record's signals kept
    int samples_per_frame = 1;
    std::vector<int> shift; // bits each value is shifted right
    bool plain = false;     // every signal in order, none shifted
    Recording described;    // no samples
    std::vector<std::string> notes;
};

// Two significant digits: 360 for an exact 359.9 gives "0.00028".
std::string relative_error(int whole, double exact) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", std::abs(whole - exact) / exact);
    return text;
}

LeadView lead_view(const WfdbHeader& h, const std::string& origin, const std::string& wanted, bool narrowing_notes) {
    LeadView v;
    // Filled with the names in header order, so the positions pick_leads returns can be used as
    // signal indices.
    Recording catalogue;
    for (const auto& s : h.signals) {
        ChannelInfo ch;
        ch.name = s.info.name;
        catalogue.channels.push_back(ch);
    }
    const std::vector<int> picked = pick_leads(catalogue, wanted);
    // The first picked signal sets the rate for the whole view, so pick_leads must return at least
    // one.
    v.samples_per_frame = h.signals[static_cast<std::size_t>(picked.front())].samples_per_frame;
    const double rate = h.frequency * v.samples_per_frame;
    for (int p : picked) {
        const WfdbSignal& s = h.signals[static_cast<std::size_t>(p)];
        // Leads asked for by name can't be dropped quietly, so a differing rate is an error here;
        // with none named, such signals are left out with a note further down.
        if (s.samples_per_frame != v.samples_per_frame && !wanted.empty()) {
            throw Error(origin + ": lead '" + s.info.name + "' is sampled at " +
                        plain_decimal(h.frequency * s.samples_per_frame) + " Hz, the first chosen lead at " +
                        plain_decimal(rate) + " Hz");
        }
    }
    // The leads asked for in their order, else every signal at the rate of
    // the first.
    if (!wanted.empty()) v.signals.assign(picked.begin(), picked.end());
    // Does nothing when leads were named. Otherwise, if the first picked signal has 1 sample per
    // frame, signals with 1, 1 and 4 leave the first two kept and the third noted as skipped.
    for (std::size_t i = 0; i < h.signals.size(); ++i) {
        const WfdbSignal& s = h.signals[i];
        if (!wanted.empty()) continue;
        if (s.samples_per_frame == v.samples_per_frame) {
            v.signals.push_back(i);
        } else {
            v.notes.push_back(origin + ": signal '" + s.info.name + "' (" +
                              plain_decimal(without_binary_noise(h.frequency * s.samples_per_frame)) +
                              " Hz) skipped: the leads are sampled at " + plain_decimal(without_binary_noise(rate)) +
                              " Hz");
        }
    }
    Recording& rec = v.described;
    rec.name = h.record;
    const double exact = without_binary_noise(rate);
    // At least 1, since a rate such as 0.4 Hz would round to 0.
    rec.rate = std::max(1, static_cast<int>(std::lround(exact)));
    // exact_rate is set only when rounding changed the rate: 359.9 Hz is stored as rate 360 with
    // exact_rate 359.9.
    if (exact != static_cast<double>(rec.rate)) {
        rec.exact_rate = exact;
        v.notes.push_back(origin + ": sampling rate " + plain_decimal(exact) + " Hz; where a whole rate is needed " +
                          std::to_string(rec.rate) + " Hz is used (relative error " + relative_error(rec.rate, exact) +
                          ")");
    }
    rec.counter_frequency = h.counter_frequency;
    rec.base_counter = h.base_counter;
    rec.base_counter_given = h.base_counter_given;
    rec.base_time = h.base_time;
    rec.base_date = h.base_date;
    // From signal index to channel index, -1 for a signal not kept; the comments are placed by it
    // below.
    std::vector<int> channel_of(h.signals.size(), -1);
    for (std::size_t i : v.signals) {
        const WfdbSignal& s = h.signals[i];
        // A copy: the header keeps the calibration as read, which channels_as_read later takes
        // from there.
        ChannelInfo ch = s.info;
        // The library's functions take 16-bit samples: wider values are
        // shifted to 16 bits, with the calibration that keeps them.
        const int shift = narrowing_shift(ch.adc_resolution);
        if (shift > 0) {
            // With a shift of 8 the scale is 1/256: a gain of 25600 becomes 100, and a baseline of
            // 1000 becomes 3.90625, stored as 4.
            const double scale = std::ldexp(1.0, -shift);
            ch.gain *= scale;
            // floor(x + 0.5) rounds halves upwards for negative values too: -2.5 becomes -2.
            ch.baseline = static_cast<int>(std::floor(ch.baseline * scale + 0.5));
            ch.adc_zero = static_cast<int>(std::floor(ch.adc_zero * scale + 0.5));
            ch.adc_resolution = 16;
            if (narrowing_notes) {
                v.notes.push_back(origin + ": signal " + std::to_string(i) + " (" + s.info.name +
                                  "): " + std::to_string(s.info.adc_resolution) +
                                  "-bit values; where 16-bit samples are taken (filter, stream, pack) they are "
                                  "shifted right by " +
                                  std::to_string(shift) + " bits, gain " + plain_decimal(ch.gain));
            }
        }
        v.shift.push_back(shift);
        // Must come before the push_back: the count so far is the index this channel is about to
        // take.
        channel_of[i] = rec.channel_count();
        rec.channels.push_back(ch);
    }
    // Lets read_wide skip the picking of signals, so one signal dropped, moved or shifted must
    // clear it.
    v.plain = v.signals.size() == h.signals.size();
    for (std::size_t c = 0; c < v.signals.size(); ++c) v.plain = v.plain && v.signals[c] == c && v.shift[c] == 0;
    // Comments before the record line, before a kept signal's line, or after all.
    const std::size_t nsig = h.signals.size();
    for (std::size_t i = 0; i < h.comments.size(); ++i) {
        // A comment without a recorded place counts as standing after all the signals.
        const std::size_t place = i < h.comment_places.size() ? h.comment_places[i] : nsig + 1;
        // Place p from 1 to nsig means before signal p - 1. With two signals, place 1 goes to the
        // channel of signal 0 and place 3 to the recording. Comments of a skipped signal or a
        // multi-segment header also go to the recording, so none is lost.
        if (place == 0) rec.leading_comments.push_back(h.comments[i]);
        else if (place <= nsig && !h.multi_segment && channel_of[place - 1] >= 0) {
            rec.channels[static_cast<std::size_t>(channel_of[place - 1])].comments_before.push_back(h.comments[i]);
        } else {
            rec.comments.push_back(h.comments[i]);
        }
    }
    return v;
}

} // namespace

struct WfdbReader::State {
    std::string origin;
    WfdbHeader parsed;
    // Null when the caller supplied the files, which must then outlive the reader. It has to stay
    // declared before samples: members are destroyed in reverse order, and samples reads through
    // these files.
    std::unique_ptr<SignalFiles> owned;
    std::unique_ptr<WfdbSamples> samples;
    LeadView view;
    std::vector<std::int32_t> buf;
    std::vector<std::int16_t> pending; // recording frames decoded, not yet handed out
    // Counts values, not frames; equal to pending.size() when nothing is left over.
    std::size_t pending_at = 0;
    // Counts record frames, unlike handed: at 4 samples per frame, one record frame is four
    // recording frames.
    long long next_record_frame = 0;
    std::size_t handed = 0; // recording frames
    // Not cleared once set; it keeps the notes of samples out of warnings().
    bool sought = false;
};

WfdbReader::WfdbReader(const WfdbHeader& header, const std::string& origin, SignalFiles& files,
                       const WfdbReadOptions& options)
    : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.origin = origin;
    st.samples = std::make_unique<WfdbSamples>(header, origin, files);
    // Built from the header that samples holds, the same one record() returns, so the view's
    // indices fit it.
    st.view = lead_view(st.samples->header(), origin, options.leads, options.narrowing_notes);
    const long long total = st.samples->frames() * st.view.samples_per_frame;
    // Caps frames times signals at 2^31 values; two signals allow 1073741824 frames. Dividing the
    // limit avoids a product that could overflow.
    if (total > (1LL << 31) / static_cast<long long>(std::max<std::size_t>(1, st.view.signals.size()))) {
        throw Error(origin + ": recording too long (" + std::to_string(total) + " frames)");
    }
}

WfdbReader::WfdbReader(const std::string& path, const WfdbReadOptions& options) : state_(nullptr) {
    std::string origin;
    WfdbHeader h = read_wfdb_header(path, &origin);
    auto files = wfdb_disk_files(path, options.allow_outside);
    WfdbReader inner(h, origin, *files, options);
    // Takes over the state of a reader built the other way; inner is left with a null state, which
    // its destructor accepts.
    state_ = std::move(inner.state_);
    state_->parsed = std::move(h);
    // Moving the pointer leaves the file object where it is, so what samples refers to stays
    // valid.
    state_->owned = std::move(files);
}

// Defined here because unique_ptr needs the complete State to destroy it.
WfdbReader::~WfdbReader() = default;

const Recording& WfdbReader::header() const { return state_->view.described; }

const WfdbHeader& WfdbReader::record() const { return state_->samples->header(); }

const std::vector<std::size_t>& WfdbReader::view_signals() const { return state_->view.signals; }

std::size_t WfdbReader::frames() const {
    return static_cast<std::size_t>(state_->samples->frames() * state_->view.samples_per_frame);
}

// False at several samples per frame even when values are shifted, because read_wide fills its
// wide output only on the path for one sample per frame.
bool WfdbReader::wide() const {
    const auto& shift = state_->view.shift;
    return state_->view.samples_per_frame == 1 && std::any_of(shift.begin(), shift.end(), [](int s) { return s > 0; });
}

// Starts from the view's channels, which keep their comments, and puts back the four fields that
// narrowing may have changed.
std::vector<ChannelInfo> WfdbReader::channels_as_read() const {
    std::vector<ChannelInfo> out = header().channels;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const ChannelInfo& read = record().signals[view_signals()[i]].info;
        out[i].gain = read.gain;
        out[i].baseline = read.baseline;
        out[i].adc_zero = read.adc_zero;
        out[i].adc_resolution = read.adc_resolution;
    }
    return out;
}

std::size_t WfdbReader::read(std::int16_t* out, std::size_t n) { return read_wide(out, nullptr, n); }

void WfdbReader::seek(std::size_t frame) {
    State& st = *state_;
    // A position past the end becomes the end, where the next read returns 0.
    frame = std::min(frame, frames());
    const auto spf = static_cast<std::size_t>(st.view.samples_per_frame);
    st.sought = true;
    st.handed = frame;
    // At 4 samples per frame, frame 10 lies in record frame 2, with 2 recording frames to pass
    // over.
    st.next_record_frame = static_cast<long long>(frame / spf);
    // Values left from the old position must go, or the next read would hand them out first.
    st.pending.clear();
    st.pending_at = 0;
    if (frame % spf == 0) return;
    // Within a record frame: decode it and hand out from the sample asked.
    std::vector<std::int16_t> skipped(frame % spf * st.view.signals.size());
    // read_wide adds the frames passed over to handed; in the example it would stand at 12, so it
    // is put back to 10.
    const std::size_t before = st.handed;
    read_wide(skipped.data(), nullptr, frame % spf);
    st.handed = before;
}

// Returns the frames handed out, fewer than n only at the end of the record. out needs room for n
// times the number of channels, as does wide unless it is null.
std::size_t WfdbReader::read_wide(std::int16_t* out, std::int32_t* wide, std::size_t n) {
    State& st = *state_;
    const std::size_t nch = st.view.signals.size();
    const auto spf = static_cast<std::size_t>(st.view.samples_per_frame);
    const std::size_t fs = st.samples->frame_samples();
    const auto& starts = st.samples->signal_starts();
    std::size_t done = 0;
    // One sample per frame: straight into out.
    while (spf == 1 && st.pending_at == st.pending.size() && done < n) {
        const long long left = st.samples->frames() - st.next_record_frame;
        if (left <= 0) break;
        const auto k = static_cast<std::size_t>(std::min<long long>(left, std::min(n - done, kPieceFrames)));
        // Holds whole record frames with all their signals, kept or not; starts gives where each
        // signal begins within a frame.
        st.buf.resize(k * fs);
        st.samples->read(st.next_record_frame, k, st.buf.data());
        st.next_record_frame += static_cast<long long>(k);
        std::int16_t* o = out + done * nch;
        if (wide) {
            for (std::size_t f = 0; f < k; ++f) {
                for (std::size_t c = 0; c < nch; ++c) {
                    // The value before any shift, beside the narrowed one written to out.
                    wide[(done + f) * nch + c] = st.buf[f * fs + starts[st.view.signals[c]]];
                }
            }
        }
        // Here buf already has the layout of out, and plain means that no shift applies.
        if (nch == fs && st.view.plain) {
            for (std::size_t i = 0; i < k * fs; ++i) o[i] = narrowed(st.buf[i], 0);
        } else {
            for (std::size_t f = 0; f < k; ++f) {
                for (std::size_t c = 0; c < nch; ++c) {
                    o[f * nch + c] = narrowed(st.buf[f * fs + starts[st.view.signals[c]]], st.view.shift[c]);
                }
            }
        }
        done += k;
    }
    // For several samples per frame. With one, pending stays empty and this loop is entered only
    // at the end of the record, where it stops at once.
    while (done < n) {
        if (st.pending_at == st.pending.size()) {
            const long long left = st.samples->frames() - st.next_record_frame;
            if (left <= 0) break;
            const auto k = static_cast<std::size_t>(std::min<long long>(left, kPieceFrames));
            st.buf.resize(k * fs);
            st.samples->read(st.next_record_frame, k, st.buf.data());
            st.next_record_frame += static_cast<long long>(k);
            st.pending.resize(k * spf * nch);
            st.pending_at = 0;
            for (std::size_t f = 0; f < k; ++f) {
                for (std::size_t c = 0; c < nch; ++c) {
                    const std::int32_t* p = st.buf.data() + f * fs + starts[st.view.signals[c]];
                    for (std::size_t j = 0; j < spf; ++j) {
                        // A signal's samples lie together in a record frame but are handed out
                        // interleaved: with two signals of two samples, a0 a1 b0 b1 becomes a0 b0
                        // a1 b1.
                        st.pending[(f * spf + j) * nch + c] = narrowed(p[j], st.view.shift[c]);
                    }
                }
            }
        }
        // Takes what is asked or what is left of the piece, whichever is less; the rest waits in
        // pending for the next call. The max keeps the divisor above zero.
        const std::size_t k = std::min(n - done, (st.pending.size() - st.pending_at) / std::max<std::size_t>(1, nch));
        std::copy_n(st.pending.data() + st.pending_at, k * nch, out + done * nch);
        st.pending_at += k * nch;
        done += k;
    }
    st.handed += done;
    return done;
}

std::vector<std::string> WfdbReader::warnings() const {
    const State& st = *state_;
    std::vector<std::string> out = st.view.notes;
    // The notes of samples are added only after a reading that reached the end without a seek;
    // until then just the view's notes are given.
    if (st.handed < frames() || st.sought) return out;
    const auto more = st.samples->notes();
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

Recording decode_wfdb(const WfdbHeader& h, const std::string& origin, SignalFiles& files,
                      std::vector<std::string>* warnings, const std::function<void(double)>& progress,
                      const WfdbReadOptions& options) {
    WfdbReader reader(h, origin, files, options);
    Recording rec = reader.header();
    // end is limited first and first by it, so the difference can't wrap: in a record of 1000
    // frames, a range from 1200 to 2000 becomes 1000 to 1000, which is empty.
    const std::size_t end = std::min(options.end, reader.frames()), first = std::min(options.first, end);
    const std::size_t frames = end - first, nch = static_cast<std::size_t>(rec.channel_count());
    // Not called for 0, since even a seek to the start would suppress the notes of samples.
    if (first > 0) reader.seek(first);
    rec.samples.resize(frames * nch);
    // Values wider than 16 bits are kept as they are besides, with the
    // channels as the header gives them.
    if (reader.wide()) {
        rec.wide_samples.resize(frames * nch);
        rec.wide_channels = reader.channels_as_read();
    }
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t k = reader.read_wide(
            rec.samples.data() + done * nch, rec.wide_samples.empty() ? nullptr : rec.wide_samples.data() + done * nch,
            std::min<std::size_t>(frames - done, 1 << 16));
        // Without this, a reader with nothing more to give would keep the loop going for ever.
        if (k == 0) throw Error(origin + ": the record ends early");
        done += k;
        if (progress) progress(static_cast<double>(done) / static_cast<double>(frames));
    }
    // Asked for after the loop, as the answer depends on the frames handed out; a range that stops
    // short of the end yields the view's notes alone.
    if (warnings) {
        const auto w = reader.warnings();
        warnings->insert(warnings->end(), w.begin(), w.end());
    }
    return rec;
}

Recording decode_wfdb(const WfdbHeader& h, const std::string& origin,
                      const std::function<Bytes(const std::string&)>& load, std::vector<std::string>* warnings) {
    LoadedFiles files(load);
    return decode_wfdb(h, origin, files, warnings);
}

WfdbHeader read_wfdb_header(const std::string& path, std::string* origin) {
    const std::string hea = wfdb_record_path(path) + ".hea";
    const Bytes text = read_file(hea, kMaxHeaderBytes, "a header");
    // Set before parsing, so the caller has the file's name even if the parse throws.
    if (origin) *origin = hea;
    return parse_wfdb_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), hea);
}

std::unique_ptr<SignalFiles> wfdb_disk_files(const std::string& path, bool allow_outside) {
    const std::string base = wfdb_record_path(path);
    return std::make_unique<DiskFiles>(directory_of(base), base + ".hea", allow_outside);
}

Recording read_wfdb(const std::string& path, std::vector<std::string>* warnings,
                    const std::function<void(double)>& progress, const WfdbReadOptions& options) {
    std::string origin;
    const WfdbHeader h = read_wfdb_header(path, &origin);
    const auto files = wfdb_disk_files(path, options.allow_outside);
    return decode_wfdb(h, origin, *files, warnings, progress, options);
}

void SampleSums::add(const std::int16_t* samples, std::size_t count) { add_values(samples, count); }

void SampleSums::add(const std::int32_t* samples, std::size_t count) { add_values(samples, count); }

// Takes interleaved values. added_ runs on across calls, so a call may end in the middle of a
// frame: with two channels, the value after three others belongs to channel 1. checksum and init
// must have one entry per channel beforehand.
template <typename T>
void SampleSums::add_values(const T* samples, std::size_t count) {
    const std::size_t nch = checksum.size();
    if (nch == 0) return;
    for (std::size_t i = 0; i < count; ++i, ++added_) {
        const std::size_t c = static_cast<std::size_t>(added_ % nch);
        if (added_ < nch) init[c] = samples[i];
        // The sum wraps at 16 bits: 65535 plus 3 gives 2, and 5 plus -1 gives 4. Wider values
        // count by their low 16 bits.
        checksum[c] = static_cast<std::uint16_t>(checksum[c] + static_cast<std::uint32_t>(samples[i]));
    }
    // Whole frames only: seven values in two channels make three.
    frames = static_cast<std::size_t>(added_ / nch);
}

} // namespace ecgtool
