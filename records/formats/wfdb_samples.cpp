/*
 * Reads the samples of a WFDB record as interleaved 32-bit frames, from one set of signal files or
 * from a chain of segments. The segment reader gathers neighbouring signals of one file into
 * groups, decodes a group's frames through binary, difference or FLAC code, then places them in
 * the output frame with skews applied and gaps filled with kWfdbMissing. The record reader above
 * it turns a frame number into a segment, opens that segment's reader and fits its signals to the
 * layout's by order or by name. Checksums grow as a side effect of reading, so they need the
 * frames from the first on without a gap.
 */
#include "records/formats/wfdb_samples.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/formats/wfdb_flac.hpp"
#include "records/formats/wfdb_signal_formats.hpp"

namespace ecgtool {

namespace {

// Stands for the length of a group without a file. Being the largest value, it passes the length
// check of the constructor whatever the header says.
constexpr long long kNoEnd = std::numeric_limits<long long>::max();

// The signals of one signal file (or a run of null signals) and how they
// lie in its frames.
struct Group {
    std::size_t first = 0, count = 0;         // the header's signals
    const WfdbSignalFormat* format = nullptr; // nullptr: null signals
    std::size_t file_frame = 0;               // samples of one frame of the file
    std::vector<std::size_t> in_frame;        // each signal's first sample in a file frame
    std::size_t out_start = 0;                // the group's first sample in a record frame
    long long available = kNoEnd;             // frames the file holds
    int min_skew = 0, max_skew = 0;
    std::unique_ptr<FlacSignalFile> flac;
    // Format 8: the frame that comes next and each signal's last value.
    long long diff_next = 0;
    // One running sum per signal, not per sample of the frame. It starts from the header's initial
    // value and is valid for the frame diff_next alone.
    std::vector<std::int32_t> running;
    // Checksums of the file's frames [0, summed).
    long long summed = 0;
    // Sums wrap modulo 65536, which is what the comparison with the header's 16-bit checksum
    // relies on.
    std::vector<std::uint16_t> sums;
    // buf holds whole file frames for read() to pick from; tmp is scratch for samples that still
    // have to be trimmed or reordered. Both keep their capacity from one read to the next.
    std::vector<std::int32_t> buf, tmp;
    Bytes raw;
};

} // namespace

struct WfdbSegmentSamples::State {
    // A reference, not a copy: the header has to stay in place and unchanged in its signals for as
    // long as this state lives.
    const WfdbHeader& h;
    std::string origin;
    SignalFiles& files;
    std::vector<Group> groups;
    long long frames = 0;
    std::size_t frame_samples = 0;

    State(const WfdbHeader& header, std::string o, SignalFiles& f) : h(header), origin(std::move(o)), files(f) {}
    void read_group(Group& g, long long a, long long b, std::int32_t* dst);
    void read_binary(Group& g, long long a, long long b, std::int32_t* dst);
    void read_differences(Group& g, long long a, long long b);
    void read_flac(Group& g, long long a, long long b);
};

WfdbSegmentSamples::WfdbSegmentSamples(const WfdbHeader& h, const std::string& origin, SignalFiles& files)
    : state_(std::make_unique<State>(h, origin, files)) {
    State& st = *state_;
    const std::size_t nsig = h.signals.size();
    // Only neighbours are joined, so files a, a, b, a make three groups, with the two groups of
    // file a read and summed apart.
    for (std::size_t i = 0; i < nsig;) {
        const WfdbSignal& s = h.signals[i];
        std::size_t j = i + 1;
        while (j < nsig && (s.null() ? h.signals[j].null() : h.signals[j].file == s.file)) ++j;
        Group g;
        g.first = i, g.count = j - i;
        g.out_start = st.frame_samples;
        // The minimum starts at the top of the range so that the first signal sets it. The maximum
        // starts at 0 and therefore never falls below 0.
        g.min_skew = std::numeric_limits<int>::max();
        for (std::size_t k = i; k < j; ++k) {
            // Taken before file_frame grows: signals with 1, 4 and 1 samples per frame start at 0,
            // 1 and 5, and the file frame ends up 6 samples long.
            g.in_frame.push_back(g.file_frame);
            g.file_frame += static_cast<std::size_t>(h.signals[k].samples_per_frame);
            g.min_skew = std::min(g.min_skew, h.signals[k].skew);
            g.max_skew = std::max(g.max_skew, h.signals[k].skew);
            g.running.push_back(h.signals[k].init_value);
        }
        g.sums.assign(g.count, 0);
        st.frame_samples += g.file_frame;
        if (!s.null()) {
            g.format = find_wfdb_signal_format(s.format);
            if (g.format->flac) {
                g.flac = std::make_unique<FlacSignalFile>(files, s.file, static_cast<std::uint64_t>(s.offset),
                                                          static_cast<int>(g.count), g.format->bits);
                // The stream's length counts samples per channel, so it is divided by one signal's
                // samples per frame and not by the whole file frame.
                g.available =
                    static_cast<long long>(g.flac->samples() / static_cast<std::uint64_t>(s.samples_per_frame));
            } else {
                const std::uint64_t size = files.size(s.file);
                // An offset at or past the end of the file gives 0 bytes instead of an unsigned
                // wrap, and the cap keeps the sample count within a signed 64-bit number.
                const std::uint64_t usable = size > static_cast<std::uint64_t>(s.offset)
                                                 ? std::min<std::uint64_t>(size - s.offset, 1ULL << 62)
                                                 : 0;
                // Integer division drops an incomplete last frame. In format 212, 11 bytes hold 7
                // samples (three pairs and the first of a fourth), which make 3 frames of two
                // samples.
                g.available = static_cast<long long>(wfdb_samples_in(*g.format, usable) / g.file_frame);
            }
        }
        st.groups.push_back(std::move(g));
        i = j;
    }
    st.frames = h.frames;
    // Null groups have no length to offer and are passed over; a record of null signals without a
    // length gets 0 frames.
    if (!h.frames_known) {
        st.frames = 0;
        bool any = false;
        for (const auto& g : st.groups) {
            if (!g.format) continue;
            st.frames = any ? std::min(st.frames, g.available) : g.available;
            any = true;
        }
    }
    // Skew plays no part in this check. A skewed signal may need frames past the end of its file,
    // and read() gives those as missing.
    for (const auto& g : st.groups) {
        if (g.available < st.frames) {
            throw Error(h.signals[g.first].file + ": signal file holds " + std::to_string(g.available) + " frames, " +
                        origin + " says " + std::to_string(st.frames));
        }
    }
}

WfdbSegmentSamples::~WfdbSegmentSamples() = default;

long long WfdbSegmentSamples::frames() const { return state_->frames; }

std::size_t WfdbSegmentSamples::frame_samples() const { return state_->frame_samples; }

// Frames [a, b) of the file, a <= b <= available, into dst (raw values).
void WfdbSegmentSamples::State::read_binary(Group& g, long long a, long long b, std::int32_t* dst) {
    const WfdbSignal& s = h.signals[g.first];
    const WfdbSignalFormat& f = *g.format;
    const auto from = static_cast<std::uint64_t>(a) * g.file_frame, to = static_cast<std::uint64_t>(b) * g.file_frame;
    // Packed formats can be decoded only from the start of a group of samples. In format 212 with
    // one sample per frame, frames [3, 5) start at sample 3, so decoding starts at sample 2: 3
    // samples in 5 bytes, found 3 bytes after the offset, of which the first sample is dropped.
    const std::uint64_t aligned = from - from % f.group_samples;
    const auto k = static_cast<std::size_t>(to - aligned);
    g.raw.resize(static_cast<std::size_t>(wfdb_sample_bytes(f, k)));
    const std::uint64_t pos = static_cast<std::uint64_t>(s.offset) + wfdb_sample_bytes(f, aligned);
    // The constructor checked the length once; a short read here means the file no longer holds
    // what was counted then.
    if (files.read(s.file, pos, g.raw.data(), g.raw.size()) != g.raw.size()) {
        throw Error(s.file + ": signal file shorter than it was (changed while read)");
    }
    // Without leading samples to drop, the samples go straight to dst. Otherwise they pass through
    // tmp, as dst has no room for the extra ones.
    if (aligned == from) {
        f.decode(g.raw.data(), k, dst);
        return;
    }
    g.tmp.resize(k);
    f.decode(g.raw.data(), k, g.tmp.data());
    std::copy(g.tmp.begin() + static_cast<std::ptrdiff_t>(from - aligned), g.tmp.end(), dst);
}

// Format 8 adds up differences from the first frame: frames are read in
// order (a step back starts again from the first).
void WfdbSegmentSamples::State::read_differences(Group& g, long long a, long long b) {
    // Sums cannot be run backwards, so a step back restores the initial values and adds up
    // everything before a again.
    if (a < g.diff_next) {
        g.diff_next = 0;
        for (std::size_t k = 0; k < g.count; ++k) g.running[k] = h.signals[g.first + k].init_value;
    }
    constexpr long long kPiece = 4096;
    while (true) {
        // Frames before a are decoded just to bring the sums forward, in pieces that bound the
        // buffer. From diff_next 0 to a = 10000 the pieces end at 4096, 8192 and 10000; the next
        // one starts exactly at a and runs to b.
        const long long from = g.diff_next, to = from < a ? std::min(a, from + kPiece) : b;
        g.buf.resize(static_cast<std::size_t>(to - from) * g.file_frame);
        read_binary(g, from, to, g.buf.data());
        for (long long f = 0; f < to - from; ++f) {
            std::int32_t* p = g.buf.data() + static_cast<std::size_t>(f) * g.file_frame;
            for (std::size_t k = 0; k < g.count; ++k) {
                const int spf = h.signals[g.first + k].samples_per_frame;
                for (int j = 0; j < spf; ++j, ++p) {
                    g.running[k] = static_cast<std::int32_t>(g.running[k] + *p);
                    *p = g.running[k];
                }
            }
        }
        g.diff_next = to;
        // The piece that started at a was the last, and buf now holds exactly the frames [a, b)
        // that read_group expects.
        if (from >= a) return;
    }
}

// A FLAC stream's samples are frames of its signals' samples, channel by
// channel: the k samples of a frame are k consecutive FLAC samples.
void WfdbSegmentSamples::State::read_flac(Group& g, long long a, long long b) {
    const auto spf = static_cast<std::size_t>(h.signals[g.first].samples_per_frame);
    const std::size_t n = static_cast<std::size_t>(b - a) * spf;
    // n counts samples per channel, so the interleaved buffer needs n for each of the group's
    // channels.
    g.tmp.resize(n * g.count);
    if (g.flac->read(static_cast<std::uint64_t>(a) * spf, n, g.tmp.data()) != n) {
        throw Error(h.signals[g.first].file + ": FLAC stream ends before frame " + std::to_string(b));
    }
    g.buf.resize(n * g.count);
    for (std::size_t f = 0; f < static_cast<std::size_t>(b - a); ++f) {
        for (std::size_t c = 0; c < g.count; ++c) {
            for (std::size_t j = 0; j < spf; ++j) {
                // Turns sample-by-sample interleaving into signal-by-signal order. With two
                // channels of two samples per frame, a0 b0 a1 b1 becomes a0 a1 b0 b1. The index
                // relies on the group's signals having equal samples per frame, so that file_frame
                // is count times spf.
                g.buf[f * g.file_frame + c * spf + j] = g.tmp[(f * spf + j) * g.count + c];
            }
        }
    }
}

// Decodes frames [a, b) of the group's file into dst, adds the frames not yet summed to the
// checksums and replaces invalid values. dst may be the start of g.buf or a buffer of the
// caller's, with room for (b - a) * file_frame values.
void WfdbSegmentSamples::State::read_group(Group& g, long long a, long long b, std::int32_t* dst) {
    const std::size_t n = static_cast<std::size_t>(b - a) * g.file_frame;
    if (g.format->flac || g.format->differences) {
        // This has to be settled before the reader runs: its resize may move buf, after which dst
        // would point at freed memory and is taken anew.
        const bool into_buf = dst == g.buf.data(); // (the readers resize it)
        if (g.format->flac) read_flac(g, a, b);
        else read_differences(g, a, b);
        if (into_buf) dst = g.buf.data();
        else std::copy_n(g.buf.data(), n, dst);
    } else {
        read_binary(g, a, b, dst);
    }
    // The checksums cover the file's frames of the record, read in order;
    // the format's invalid value becomes kWfdbMissing.
    const bool invalid_marks = g.format->has_invalid();
    const std::int32_t invalid = invalid_marks ? g.format->invalid() : 0;
    std::size_t summed_to = 0; // samples of dst summed
    // The summed range grows only when this read touches its end. After frames [0, 100), a read of
    // [50, 150) adds 100 to 149; a read from 200 on adds nothing, and a later one that covers
    // frame 150 takes up the sum again.
    if (a <= g.summed && b > g.summed && g.summed < frames) {
        // Skew or a file longer than the record can carry b past the record's last frame; those
        // frames stay out of the checksum.
        const long long end = std::min(b, frames);
        const auto from = static_cast<std::size_t>(g.summed - a) * g.file_frame;
        summed_to = static_cast<std::size_t>(end - a) * g.file_frame;
        if (g.file_frame == g.count) { // one sample per frame each: the fast case
            for (std::size_t i = from; i < summed_to; i += g.count) {
                for (std::size_t k = 0; k < g.count; ++k) {
                    std::int32_t& v = dst[i + k];
                    // The raw value is added before the marker replaces it, since the checksum is
                    // over what the file stores. Negative values wrap: 5 and then -7 give 65534,
                    // which is -2 as a signed 16-bit number.
                    g.sums[k] = static_cast<std::uint16_t>(g.sums[k] + static_cast<std::uint32_t>(v));
                    if (invalid_marks && v == invalid) v = kWfdbMissing;
                }
            }
        } else {
            for (std::size_t i = from; i < summed_to; i += g.file_frame) {
                std::int32_t* p = dst + i;
                for (std::size_t k = 0; k < g.count; ++k) {
                    const int spf = h.signals[g.first + k].samples_per_frame;
                    for (int j = 0; j < spf; ++j, ++p) {
                        g.sums[k] = static_cast<std::uint16_t>(g.sums[k] + static_cast<std::uint32_t>(*p));
                        if (invalid_marks && *p == invalid) *p = kWfdbMissing;
                    }
                }
            }
        }
        // The frames before the summed range's old end were skipped by the loops above but still
        // carry raw invalid values.
        if (from > 0 && invalid_marks) {
            for (std::size_t i = 0; i < from; ++i) {
                if (dst[i] == invalid) dst[i] = kWfdbMissing;
            }
        }
        g.summed = end;
    } else {
        summed_to = 0;
    }
    if (invalid_marks) {
        // Covers the frames after the summed ones, or the whole read where nothing was summed.
        for (std::size_t i = summed_to; i < n; ++i) {
            if (dst[i] == invalid) dst[i] = kWfdbMissing;
        }
    }
}

// Output frame f takes a signal's samples from file frame f + skew, so each group is read over a
// window wide enough for its smallest and largest skew. With skews 0 and 2, a read of 10 frames
// from 100 fetches file frames 100 to 111.
void WfdbSegmentSamples::read(long long first, std::size_t n, std::int32_t* out) {
    State& st = *state_;
    const std::size_t fs = st.frame_samples;
    for (auto& g : st.groups) {
        // An empty window is left as it is for a null group, so the test of ft below fails for
        // every frame and its signals come out missing.
        long long a = 0, b = 0;
        if (g.format) {
            b = std::min(first + static_cast<long long>(n) + g.max_skew, g.available);
            // Limiting a to b gives an empty window, not a reversed one, when the request lies
            // wholly past the end of the file.
            a = std::min(first + g.min_skew, b);
            // A file that is the whole frame, unskewed, decodes in place.
            if (st.groups.size() == 1 && g.max_skew == 0 && b - a == static_cast<long long>(n)) {
                st.read_group(g, a, b, out);
                return;
            }
            // Sized before its address is passed on, since read_group compares that address to
            // tell whether it decodes into buf.
            g.buf.resize(static_cast<std::size_t>(b - a) * g.file_frame);
            if (a < b) st.read_group(g, a, b, g.buf.data());
        }
        for (std::size_t k = 0; k < g.count; ++k) {
            const WfdbSignal& s = st.h.signals[g.first + k];
            const auto spf = static_cast<std::size_t>(s.samples_per_frame);
            for (std::size_t t = 0; t < n; ++t) {
                // A frame of out holds every group's signals, so the step from frame to frame is
                // fs, while in buf it is the group's own file_frame.
                std::int32_t* o = out + t * fs + g.out_start + g.in_frame[k];
                const long long ft = first + static_cast<long long>(t) + s.skew;
                if (ft < a || ft >= b) {
                    std::fill_n(o, spf, kWfdbMissing);
                } else {
                    std::copy_n(g.buf.data() + static_cast<std::size_t>(ft - a) * g.file_frame + g.in_frame[k], spf, o);
                }
            }
        }
    }
}

std::vector<std::string> WfdbSegmentSamples::checksum_notes() const {
    const State& st = *state_;
    std::vector<std::string> out;
    for (const auto& g : st.groups) {
        // A sum that has not reached the record's last frame says nothing about the file, so the
        // group is passed over in silence.
        if (!g.format || g.summed < st.frames) continue;
        for (std::size_t k = 0; k < g.count; ++k) {
            const WfdbSignal& s = st.h.signals[g.first + k];
            // Both sides are compared as 16 bits, so a header that writes -2 and one that writes
            // 65534 mean the same checksum.
            if (!s.has_checksum || g.sums[k] == static_cast<std::uint16_t>(s.checksum)) continue;
            out.push_back(s.file + ": signal " + std::to_string(g.first + k) + " (" + s.info.name + ") checksum " +
                          std::to_string(static_cast<std::int16_t>(g.sums[k])) + ", " + st.origin + " says " +
                          std::to_string(s.checksum));
        }
    }
    return out;
}

namespace {

// A segment's signals as the layout's: the segment signal of each layout
// signal (-1: none) and the gain and baseline to convert from.
struct SegmentMap {
    // Indexes into the open segment's signals, one entry per layout signal.
    std::vector<int> source;
    std::vector<bool> rescale;
};

} // namespace

// Holds the record's header and, for a multi-segment record, the one segment that is open. The
// segment readers refer to h and open_header, which are declared before them and so are destroyed
// after them.
struct WfdbSamples::State {
    WfdbHeader h; // the record; a multi-segment record's signals are the layout's
    std::string origin, dir_origin;
    SignalFiles& files;
    std::vector<std::size_t> starts;
    std::size_t frame_samples = 0;
    // Set for a single-segment record alone; read(), unstored_frames() and notes() choose their
    // path by it.
    std::unique_ptr<WfdbSegmentSamples> single;
    // Multi-segment: the first frame of each segment (and the end).
    std::vector<long long> seg_first;
    std::size_t first_segment = 0; // 1 when the first names the layout
    // Index into h.segments, with the layout segment counted; -1 while none is open.
    long long open_index = -1;
    WfdbHeader open_header;
    std::unique_ptr<WfdbSegmentSamples> open;
    SegmentMap map;
    std::vector<std::int32_t> buf;
    std::vector<std::string> notes;
    std::vector<bool> rescaled; // layout signals that some segment rescaled

    State(WfdbHeader header, std::string o, SignalFiles& f) : h(std::move(header)), origin(std::move(o)), files(f) {}

    // Used for the layout as well as for segments with samples, so both meet the same conditions:
    // a single segment, at least one signal and the record's sampling frequency.
    WfdbHeader segment_header(const std::string& name) {
        std::string seg_origin;
        const std::string text = files.segment_header(name, seg_origin);
        WfdbHeader s = parse_wfdb_header(text, seg_origin);
        if (s.multi_segment) throw Error(seg_origin + ": segment " + name + " is itself a multi-segment record");
        if (s.signals.empty()) throw Error(seg_origin + ": segment " + name + " has no signals");
        // The tolerance is relative, to let through rounding of the decimal text: at 500 Hz it is
        // 0.0000005 Hz.
        if (std::abs(s.frequency - h.frequency) > 1e-9 * h.frequency) {
            throw Error(seg_origin + ": segment " + name + " is sampled at " + plain_decimal(s.frequency) +
                        " Hz, the record at " + plain_decimal(h.frequency) + " Hz");
        }
        notes.insert(notes.end(), s.warnings.begin(), s.warnings.end());
        return s;
    }
    void open_segment(std::size_t index);
    void close_segment();
};

// The checksum notes have to be fetched before the reader goes, because its sums go with it.
void WfdbSamples::State::close_segment() {
    if (!open) return;
    const auto done = open->checksum_notes();
    notes.insert(notes.end(), done.begin(), done.end());
    open.reset();
    open_index = -1;
}

void WfdbSamples::State::open_segment(std::size_t index) {
    // Comes first because the open reader refers to open_header, which is overwritten next.
    close_segment();
    const WfdbSegment& seg = h.segments[index];
    open_header = segment_header(seg.record);
    // The record's own length for the segment takes the place of the segment header's, so the
    // reader checks its files against the length used to place the next segment.
    open_header.frames = seg.frames;
    open_header.frames_known = true;
    open = std::make_unique<WfdbSegmentSamples>(open_header, seg.record + ".hea", files);
    open_index = static_cast<long long>(index);
    // A fixed layout takes the signals in order; a variable one by name.
    const bool fixed = first_segment == 0;
    map.source.assign(h.signals.size(), -1);
    map.rescale.assign(h.signals.size(), false);
    // A segment signal serves one layout signal. Where a name occurs twice on both sides, the
    // first takes the first and the second the second.
    std::vector<bool> used(open_header.signals.size(), false);
    for (std::size_t l = 0; l < h.signals.size(); ++l) {
        for (std::size_t s = 0; s < open_header.signals.size(); ++s) {
            const bool match = fixed ? s == l : open_header.signals[s].info.name == h.signals[l].info.name;
            if (!match || used[s]) continue;
            // Samples are copied by the layout's count per frame, so another count in the segment
            // would shift or overrun the signals.
            if (open_header.signals[s].samples_per_frame != h.signals[l].samples_per_frame) {
                throw Error(seg.record + ".hea: signal '" + h.signals[l].info.name + "' has " +
                            std::to_string(open_header.signals[s].samples_per_frame) +
                            " samples per frame, the layout " + std::to_string(h.signals[l].samples_per_frame));
            }
            used[s] = true;
            map.source[l] = static_cast<int>(s);
            const ChannelInfo& a = open_header.signals[s].info;
            const ChannelInfo& b = h.signals[l].info;
            // A fixed layout passes stored values through unchanged. The gains must be above 0, as
            // the conversion divides by one of them.
            map.rescale[l] = !fixed && a.gain > 0 && b.gain > 0 && (a.gain != b.gain || a.baseline != b.baseline);
            if (map.rescale[l]) rescaled[l] = true;
            break;
        }
    }
}

WfdbSamples::WfdbSamples(WfdbHeader h, std::string origin, SignalFiles& files)
    : state_(std::make_unique<State>(std::move(h), std::move(origin), files)) {
    State& st = *state_;
    // Refusing an empty signal list here, as segment_header() does for segments, also keeps the
    // division by frame_samples below from having no signals to count.
    if (st.h.signals.empty() && !st.h.multi_segment) {
        throw Error(st.origin + ": record has no signals (annotations only)");
    }
    if (!st.h.multi_segment) {
        st.single = std::make_unique<WfdbSegmentSamples>(st.h, st.origin, files);
        st.h.frames = st.single->frames();
    } else {
        // A first segment of 0 frames marks a variable layout: it describes the signals and holds
        // no samples.
        const bool variable = st.h.segments.front().frames == 0;
        const WfdbSegment* layout = nullptr;
        for (const auto& seg : st.h.segments) {
            if (seg.record != "~") {
                layout = &seg;
                break;
            }
        }
        if (!layout) throw Error(st.origin + ": every segment is null (no signals)");
        WfdbHeader lh = st.segment_header(layout->record);
        st.first_segment = variable ? 1 : 0;
        st.h.signals = lh.signals;
        // The layout's signals belong to no one file, so the file name and checksum of the segment
        // they came from are dropped.
        for (auto& s : st.h.signals) s.file = "~", s.has_checksum = false;
        st.rescaled.assign(st.h.signals.size(), false);
        st.seg_first.push_back(0);
        // Running totals, one entry more than there are segments with a place in time. After a
        // layout segment, lengths 1000 and 500 give 0, 1000, 1500, and the last entry is the
        // record's length.
        for (std::size_t i = st.first_segment; i < st.h.segments.size(); ++i) {
            st.seg_first.push_back(st.seg_first.back() + st.h.segments[i].frames);
        }
        st.h.frames = st.seg_first.back();
    }
    for (const auto& s : st.h.signals) {
        st.starts.push_back(st.frame_samples);
        st.frame_samples += static_cast<std::size_t>(s.samples_per_frame);
    }
    // The limit is 2^40 samples over all signals. Dividing the limit avoids the overflow that
    // multiplying a huge frame count could cause.
    if (st.h.frames > (1LL << 40) / static_cast<long long>(st.frame_samples)) {
        throw Error(st.origin + ": recording too long (" + std::to_string(st.h.frames) + " frames)");
    }
}

WfdbSamples::~WfdbSamples() = default;

const WfdbHeader& WfdbSamples::header() const { return state_->h; }

long long WfdbSamples::frames() const { return state_->h.frames; }

std::size_t WfdbSamples::frame_samples() const { return state_->frame_samples; }

const std::vector<std::size_t>& WfdbSamples::signal_starts() const { return state_->starts; }

// The caller keeps first + n within frames(); in a multi-segment record the lookup of the next
// segment's start depends on it. A read may cross segments and is served piece by piece.
void WfdbSamples::read(long long first, std::size_t n, std::int32_t* out) {
    State& st = *state_;
    if (st.single) {
        st.single->read(first, n, out);
        return;
    }
    const std::size_t fs = st.frame_samples;
    while (n > 0) {
        // The last start not above first names the segment. With starts 0, 1000, 1500 and first =
        // 1200, k is 1. Where an empty segment shares its start with the next, the later one is
        // found.
        const auto it = std::upper_bound(st.seg_first.begin(), st.seg_first.end(), first);
        const auto k = static_cast<std::size_t>(it - st.seg_first.begin() - 1);
        const std::size_t index = st.first_segment + k;
        const long long seg_start = st.seg_first[k];
        // Stops at the segment's end: with those starts, 500 frames from 900 are read as 100 and
        // then 400.
        const auto take =
            static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n), st.seg_first[k + 1] - first));
        const WfdbSegment& seg = st.h.segments[index];
        if (seg.record == "~") {
            std::fill_n(out, take * fs, kWfdbMissing);
        } else {
            if (st.open_index != static_cast<long long>(index)) st.open_segment(index);
            const std::size_t sfs = st.open->frame_samples();
            // The segment's frame can be wider or narrower than the layout's, so it is read into a
            // buffer of its own and then mapped signal by signal.
            st.buf.resize(take * sfs);
            st.open->read(first - seg_start, take, st.buf.data());
            std::vector<std::size_t> seg_starts;
            std::size_t at = 0;
            for (const auto& s : st.open_header.signals)
                seg_starts.push_back(at), at += static_cast<std::size_t>(s.samples_per_frame);
            for (std::size_t l = 0; l < st.h.signals.size(); ++l) {
                const auto spf = static_cast<std::size_t>(st.h.signals[l].samples_per_frame);
                const int src = st.map.source[l];
                for (std::size_t t = 0; t < take; ++t) {
                    std::int32_t* o = out + t * fs + st.starts[l];
                    if (src < 0) {
                        std::fill_n(o, spf, kWfdbMissing);
                        continue;
                    }
                    const std::int32_t* p = st.buf.data() + t * sfs + seg_starts[static_cast<std::size_t>(src)];
                    if (!st.map.rescale[l]) {
                        std::copy_n(p, spf, o);
                        continue;
                    }
                    const ChannelInfo& from = st.open_header.signals[static_cast<std::size_t>(src)].info;
                    const ChannelInfo& to = st.h.signals[l].info;
                    for (std::size_t j = 0; j < spf; ++j) {
                        // Undoes the segment's baseline and gain and applies the layout's. From
                        // gain 200, baseline 0 to gain 100, baseline 1024, the value 400 becomes
                        // 1224, which is 2 physical units in both. The missing marker is kept out
                        // of the arithmetic, which would turn it into an ordinary number.
                        o[j] =
                            p[j] == kWfdbMissing
                                ? kWfdbMissing
                                : static_cast<std::int32_t>(std::lround(
                                      static_cast<double>(p[j] - from.baseline) * (to.gain / from.gain) + to.baseline));
                    }
                }
            }
            // Closing at the last frame moves the checksum notes into the record's and frees the
            // reader. A later read of the same segment opens it again.
            if (first - seg_start + static_cast<long long>(take) == seg.frames) st.close_segment();
        }
        first += static_cast<long long>(take);
        out += take * fs;
        n -= take;
    }
}

// Looks no further than the end of the segment that holds first, so a caller steps on and asks
// again. It may open that segment to learn its signals, which closes the one open before; a read()
// that follows uses the same reader.
long long WfdbSamples::unstored_frames(long long first) {
    State& st = *state_;
    if (first >= st.h.frames) return 0;
    const auto none_stored = [](const WfdbHeader& h) {
        return std::all_of(h.signals.begin(), h.signals.end(), [](const WfdbSignal& s) { return s.null(); });
    };
    if (st.single) return none_stored(st.h) ? st.h.frames - first : 0;
    const auto it = std::upper_bound(st.seg_first.begin(), st.seg_first.end(), first);
    const auto k = static_cast<std::size_t>(it - st.seg_first.begin() - 1);
    const std::size_t index = st.first_segment + k;
    const long long left = st.seg_first[k + 1] - first;
    if (st.h.segments[index].record == "~") return left;
    if (st.open_index != static_cast<long long>(index)) st.open_segment(index);
    // One layout signal with a stored source is enough for the segment to need reading.
    const bool mapped = std::any_of(st.map.source.begin(), st.map.source.end(), [&](int src) {
        return src >= 0 && !st.open_header.signals[static_cast<std::size_t>(src)].null();
    });
    return mapped ? 0 : left;
}

// A segment's checksum mismatches appear here once it has been closed; those of a single-segment
// record are taken from its reader at each call.
std::vector<std::string> WfdbSamples::notes() const {
    const State& st = *state_;
    std::vector<std::string> out = st.h.warnings;
    out.insert(out.end(), st.notes.begin(), st.notes.end());
    if (st.single) {
        const auto sums = st.single->checksum_notes();
        out.insert(out.end(), sums.begin(), sums.end());
    }
    for (std::size_t l = 0; l < st.rescaled.size(); ++l) {
        if (!st.rescaled[l]) continue;
        out.push_back(st.origin + ": signal " + std::to_string(l) + " (" + st.h.signals[l].info.name +
                      "): samples of segments with another gain or baseline rescaled to the layout's " +
                      plain_decimal(st.h.signals[l].info.gain) + "(" + std::to_string(st.h.signals[l].info.baseline) +
                      ")");
    }
    return out;
}

} // namespace ecgtool
