/*
 * Runs recordings through the calls of the ecgdsp library: filtering in place, streaming in
 * blocks, and packing and unpacking single records. Filtering treats the stretches between gaps on
 * their own, and streaming gets a similar effect by starting the filters anew where a gap ends.
 * For packing, PackRecords prepares the eight-channel samples, and host_pack_one and
 * host_unpack_one each build a tree of one record, let the library replace its data and copy the
 * result out. Lengths are checked before they are narrowed to int, and the amount the streaming
 * and packing calls give back is checked before it is used.
 */
#include "records/host/host.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "records/model/gaps.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

using ecgdsp::host::NodePtr;

// C++ supports the cast from a function pointer to void* only conditionally, so a port needs a
// compiler that accepts it.
void* progress_funk() { return reinterpret_cast<void*>(&Progress::callback); }
// A null context stands for disabled progress; the callback itself is passed either way.
void* progress_tp(Progress& p) { return p.enabled() ? &p : nullptr; }

// The library's texts of a call over the one record `index` of `count`
// passed on as those of one call over all: "record 1 from 1" becomes
// "record index from count".
struct RecordProgress {
    Progress& progress;
    std::size_t index, count;

    static void callback(void* tp, char* text) {
        auto* self = static_cast<RecordProgress*>(tp);
        std::string t = text;
        const std::string one = "record 1 from 1";
        // For index 3 of 12 the phrase becomes "record 3 from 12". A text without the phrase is
        // passed on unchanged.
        const std::size_t at = t.find(one);
        if (at != std::string::npos) {
            t.replace(at, one.size(), "record " + std::to_string(self->index) + " from " + std::to_string(self->count));
        }
        self->progress.library_text(t.c_str());
    }
};

void* record_progress_funk() { return reinterpret_cast<void*>(&RecordProgress::callback); }
// The pointer leads to the caller's local object, which has to live until the library call
// returns.
void* record_progress_tp(RecordProgress& p) { return p.progress.enabled() ? &p : nullptr; }

// Takes sample counts from some callers and byte counts from others. A length over INT_MAX is
// refused, as narrowing it would give the library a wrong or negative one.
int checked_len(std::size_t samples) {
    if (samples > static_cast<std::size_t>(INT_MAX)) throw Error("recording too long for one library call");
    return static_cast<int>(samples);
}

// Record i (1-based) of the tree: "Record i" holding a "Data" node.
RecordNode* add_record(RecordNode* root, std::size_t i, const void* data, std::size_t bytes,
                       const std::string& attr) {
    // The Data node is returned and not the record, because that is where the callers read the
    // library's result. It hangs in the tree under root, so root has to be kept alive while it is
    // read.
    RecordNode* record = ecgdsp::host::add_child(root, ecgdsp::host::new_node("Record " + std::to_string(i)));
    return ecgdsp::host::add_child(record, ecgdsp::host::new_node("Data", data, checked_len(bytes), attr));
}

// FIdAll over frames of interleaved samples in place; where some are gaps,
// over each channel's stretches between them on its own (see
// filter_between_gaps), without progress texts.
void fidall(std::int16_t* samples, std::size_t frames, int channels, int rate, double lp, double hp, double length,
            const double* zero, void* tp, void* funk) {
    if (!has_gaps(samples, frames * static_cast<std::size_t>(channels))) {
        // A copy, so that the library gets a writable array and not the caller's const one.
        // Without zero levels both iterators are null, which makes an empty vector, and the call
        // gets a null pointer.
        std::vector<double> z(zero ? zero : static_cast<const double*>(nullptr),
                              zero ? zero + channels : static_cast<const double*>(nullptr));
        FIdAll(samples, checked_len(frames * static_cast<std::size_t>(channels)), channels, rate, lp, hp, length,
               zero ? z.data() : nullptr, tp, funk);
        return;
    }
    filter_between_gaps(samples, frames, channels, [&](std::int16_t* one, std::size_t n, int c) {
        // A one-channel call takes a single level, so channel c's is picked out, anew for each
        // stretch.
        double z = zero ? zero[c] : 0.0;
        FIdAll(one, checked_len(n), 1, rate, lp, hp, length, zero ? &z : nullptr, nullptr, nullptr);
    });
}

} // namespace

// Gives samples over all channels, not frames: rate 500 and 0.25 seconds give 8 * 125 = 1000. The
// condition is written as a negated range so that a NaN product is refused too, before the cast to
// an integer.
std::size_t priming_samples(int rate, double fir_seconds) {
    const double product = rate * fir_seconds;
    if (!(product >= 0 && product < 1e7)) throw Error("bad FIR length");
    return static_cast<std::size_t>(8 * std::floor(product));
}

void host_filter_in_place(Recording& rec, const FilterParams& p, Progress& progress) {
    if (rec.samples.empty()) return;
    // The levels are read by channel index, so a shorter list would be read past its end. Without
    // baseline they are not used and their number does not matter.
    if (p.baseline && p.zero.size() != rec.channels.size()) throw Error("filter: one zero level per lead needed");
    fidall(rec.samples.data(), rec.frames(), rec.channel_count(), rec.rate, p.lp, p.hp, p.length,
           p.baseline ? p.zero.data() : nullptr, progress_tp(progress), progress_funk());
}

std::vector<std::int16_t> host_filter(const Recording& rec, const FilterParams& p, Progress& progress) {
    // Filters a copy so that rec stays as it is; the move then hands over the copy's buffer
    // without copying the samples again.
    Recording copy = rec;
    host_filter_in_place(copy, p, progress);
    return std::move(copy.samples);
}

// Does the work of host_filter_in_place for a caller that has bare frames and no Recording,
// without progress texts. The caller's buffer is overwritten.
void host_filter_between_gaps(std::int16_t* samples, std::size_t frames, int channels, int rate,
                              const FilterParams& p) {
    if (frames == 0) return;
    if (p.baseline && p.zero.size() != static_cast<std::size_t>(channels))
        throw Error("filter: one zero level per lead needed");
    fidall(samples, frames, channels, rate, p.lp, p.hp, p.length, p.baseline ? p.zero.data() : nullptr, nullptr,
           nullptr);
}

// Streams the recording's own samples. In the overload below the samples come from source, and rec
// gives just the rate, the channels and the name.
StreamResult host_stream(const Recording& rec, const StreamParams& p, Progress& progress, const SampleSink& sink) {
    SampleSource source(rec);
    return host_stream(rec, rec.frames(), source, p, progress, sink);
}

// Each input frame is put in held with its gaps replaced by the channel's last value, and its gaps
// are noted in masks. When enough frames are held, feed passes them to SetData and hand_on writes
// the output with the gaps marked again. The lambdas share next_out, masks and the piece's state,
// so output has to advance strictly in frame order.
StreamResult host_stream(const Recording& rec, std::size_t frames, FrameSource& source, const StreamParams& p,
                         Progress& progress, const SampleSink& sink) {
    const int ch = rec.channel_count();
    const auto nch = static_cast<std::size_t>(ch);
    if (p.block < 1) throw UsageError("--block must be at least 1 frame");
    std::vector<double> zero = p.filter.zero;
    if (zero.size() != rec.channels.size()) throw Error("stream: one zero level per lead needed");
    // The samples are spread over the channels: 1000 priming samples are 125 frames of eight
    // channels. The first block has at least one frame more, so that the first call has something
    // to give out.
    const std::size_t prime_max = priming_samples(rec.rate, p.filter.length) / nch;
    const std::size_t first_block = std::max(static_cast<std::size_t>(p.block), prime_max + 1);
    if (frames < first_block) {
        throw Error(rec.name + ": " + std::to_string(frames) + " frames; streaming needs at least " +
                    std::to_string(first_block) + " (the first block primes the filters)");
    }
    // No call to SetData gets more frames than first_block, so the output of one call fits the
    // ring and is copied out before the next can overwrite it.
    const std::size_t ring_frames = std::max<std::size_t>(first_block, 4096);
    const int buf_len = checked_len(ring_frames * nch);
    std::vector<std::int16_t> raw_ring(static_cast<std::size_t>(buf_len)), filt_ring(static_cast<std::size_t>(buf_len));
    short* raw_ptr = raw_ring.data();
    short* filt_ptr = filt_ring.data();
    int filled = 0, pos = 0, total = 0;

    StreamResult res;
    if (!sink) res.filtered.reserve(frames * nch);
    res.first_frame = static_cast<long long>(prime_max);
    // The stream is input frames [first_frame, frames), each written once.
    // A gap's end (a channel missing in one frame and not in the next)
    // starts the filters anew, primed by the frames after it: those frames,
    // and the gaps themselves, are written as gaps.
    std::size_t next_out = prime_max; // input frame of the next frame written
    // A mask has one bit for each channel, so the code relies on there being no more than 64
    // channels.
    std::deque<std::uint64_t> masks;  // the gaps of input frames from masks_first on
    std::size_t masks_first = 0;
    std::vector<std::int16_t> written_block;
    // Writes the frames from input frame first on, then moves next_out past them and drops their
    // masks. Blocks must come in order, since a mask once dropped cannot be looked up again.
    // Blocks that are gaps throughout come with filtered false and skip the marking.
    const auto hand_on = [&](std::vector<std::int16_t>& out, std::size_t first, bool filtered) {
        const std::size_t n = out.size() / nch;
        for (std::size_t f = 0; f < n && filtered; ++f) {
            const std::uint64_t m = masks[first + f - masks_first];
            for (std::size_t c = 0; c < nch; ++c) {
                std::int16_t& v = out[f * nch + c];
                // A filtered value that happens to equal the gap marker is raised by one, so that
                // the marker appears only where the input had a gap.
                v = m >> c & 1 ? kGapSample : std::max<std::int16_t>(v, kGapSample + 1);
            }
        }
        if (sink) {
            sink(out.data(), out.size(), static_cast<long long>(first));
        } else {
            res.filtered.insert(res.filtered.end(), out.begin(), out.end());
        }
        next_out = first + n;
        while (masks_first < next_out && !masks.empty()) masks.pop_front(), ++masks_first;
    };
    // Fills from next_out up to end with gaps, at most 4096 frames at a time to bound the buffer;
    // does nothing when next_out is already there.
    const auto gaps_until = [&](std::size_t end) {
        while (next_out < end) {
            written_block.assign(std::min<std::size_t>(end - next_out, 4096) * nch, kGapSample);
            hand_on(written_block, next_out, false);
        }
    };
    // The piece of input since the last restart.
    std::size_t piece_start = 0, piece_fed = 0; // its first input frame, its frames handed to SetData
    bool set_up = false;
    std::vector<short> held;             // its frames not yet handed on, gaps held over
    std::vector<std::int16_t> last(nch); // each channel's last value in it
    // Resets the bookkeeping only. The library's filters are set up again by the next feed, which
    // sees piece_fed at 0.
    const auto restart = [&](std::size_t at) {
        piece_start = at, piece_fed = 0, set_up = false;
        held.clear();
        for (std::size_t c = 0; c < nch; ++c) {
            // Until a channel shows its first value its zero level stands in. The clamp keeps the
            // cast within int16 and off -32768.
            last[c] = static_cast<std::int16_t>(std::clamp(std::nearbyint(zero[c]), -32767.0, 32767.0));
        }
    };
    const auto feed = [&] {
        const std::size_t n = held.size() / nch;
        // The first call of a piece sets up the filters and sets the ring's counters back to zero,
        // so nothing of the samples before a gap is counted in the new piece.
        const bool first_call = piece_fed == 0;
        if (first_call) {
            SetUpFilters(p.filter.lp, p.filter.hp, rec.rate, p.filter.length, ch, zero.data(), p.mode);
            filled = 0, pos = 0, total = 0;
            set_up = true;
        }
        // Kept from before the call: the difference in total tells how much the call wrote, and
        // the old pos where in the ring it begins.
        const int before_total = total, before_pos = pos;
        SetData(checked_len(held.size()), p.do_lp ? 1 : 0, p.do_hp ? 1 : 0, held.data(), &raw_ptr, &filt_ptr, &filled,
                &pos, &total, buf_len);
        // Subtracting as unsigned keeps the count right even where the running total has wrapped
        // around.
        const long long written = static_cast<long long>(static_cast<unsigned>(total) - static_cast<unsigned>(before_total));
        // The priming frames of a first call need not give output. n is larger than prime_max
        // there, because a piece is not set up with fewer than prime_max + 1 frames.
        const long long wanted_frames = first_call ? static_cast<long long>(n - prime_max) : static_cast<long long>(n);
        if (written % ch != 0 || written / ch < wanted_frames || written > static_cast<long long>(held.size())) {
            throw Error(rec.name + ": SetData stopped inside block " + std::to_string(res.calls + 1) + " at frame " +
                        std::to_string(piece_start + piece_fed + static_cast<std::size_t>(written / ch)) +
                        " (a floating-point failure in the filter: check --hp and the zero levels)");
        }
        piece_fed += n;
        // The frames written are the last of those fed: with a piece from 0, 126 frames fed and 1
        // written, first is 125.
        const std::size_t first = piece_start + piece_fed - static_cast<std::size_t>(written / ch);
        // At the start of the stream the output begins where the library really began, so next_out
        // is moved there and no gaps are written before it. After a restart gaps_until fills the
        // priming frames instead.
        if (piece_start == 0 && first_call) res.first_frame = static_cast<long long>(first), next_out = first;
        gaps_until(first);
        written_block.clear();
        for (long long i = 0; i < written; ++i) {
            // The output may run over the end of the ring, so the index wraps at buf_len.
            written_block.push_back(filt_ring[static_cast<std::size_t>((before_pos + i) % buf_len)]);
        }
        hand_on(written_block, first, true);
        held.clear();
        ++res.calls;
    };
    restart(0);
    std::vector<short> block;
    std::uint64_t before = 0; // the gaps of the frame before
    std::size_t at = 0;       // next input frame
    while (at < frames) {
        // Just the first read takes first_block frames; later ones take p.block, whatever restarts
        // happen in between.
        const std::size_t n = std::min(frames - at, at == 0 ? first_block : static_cast<std::size_t>(p.block));
        block.resize(n * nch);
        if (source.read(block.data(), n) != n)
            throw Error(rec.name + ": input ended before frame " + std::to_string(at + n));
        for (std::size_t f = 0; f < n; ++f, ++at) {
            const short* frame = block.data() + f * nch;
            std::uint64_t mask = 0;
            for (std::size_t c = 0; c < nch; ++c) {
                if (frame[c] == kGapSample) mask |= std::uint64_t{1} << c;
            }
            // True when a channel that was missing is back: masks 0b011 and then 0b001 leave
            // 0b010. A gap that begins or goes on does not restart the filters.
            if ((before & ~mask) != 0) {
                // The frames held for the old piece go out before the restart drops them. A piece
                // that never gathered enough frames to prime the filters has no output, so its
                // frames are written as gaps.
                if (set_up && !held.empty()) feed();
                if (!set_up) gaps_until(at);
                restart(at);
            }
            before = mask;
            masks.push_back(mask);
            for (std::size_t c = 0; c < nch; ++c) {
                // The filters see the last value carried over a gap and never the marker itself,
                // which they would take for a large real deflection.
                if (frame[c] != kGapSample) last[c] = frame[c];
                held.push_back(last[c]);
            }
            // The stream's first call takes its first block; a restart, the
            // frames that prime the filters and one more.
            const std::size_t due = set_up             ? static_cast<std::size_t>(p.block)
                                    : piece_start == 0 ? first_block
                                                       : prime_max + 1;
            // Equality is enough: held grows by one frame at a time and is emptied whenever due
            // changes.
            if (held.size() / nch == due) feed();
        }
        progress.update(static_cast<double>(at) / static_cast<double>(frames),
                        "SetData block " + std::to_string(res.calls));
    }
    // The rest may be shorter than a block, which primed filters can take. If the last piece was
    // never set up, the next line writes its frames as gaps.
    if (set_up && !held.empty()) feed();
    gaps_until(frames);
    return res;
}

Container container_of(const Recording& rec, const PackParams& p) {
    Container c;
    c.rate = rec.rate;
    c.channels = rec.channels;
    if (!container_capabilities(p.container_version).exact_samples) { // no filter else
        c.lp = p.lp, c.hp = p.hp;
        c.zero_given = p.zero_given, c.zero = p.zero;
    }
    c.source = rec.name;
    // The source's time, comments and annotations, for unpack; the
    // container holds the whole rate, and the annotations move with it.
    c.header = rec.exact_rate > 0 ? static_cast<const RecordingHeader&>(header_at_whole_rate(rec))
                                  : static_cast<const RecordingHeader&>(rec);
    c.version = p.container_version, c.level = p.level;
    return c;
}

// Byte counts for comparing a container with its source; wide_bytes keeps its default when the
// container has no wide channels.
CompressionFigures figures_of(const Recording& rec, const Container& c) {
    CompressionFigures z;
    z.real_leads = rec.channel_count();
    // Frames are widened to 64 bits before the multiplication, so a long recording does not
    // overflow; 2 is the bytes of a 16-bit sample.
    z.real_bytes = std::uint64_t{rec.frames()} * static_cast<std::uint64_t>(rec.channel_count()) * 2;
    if (!c.wide_channels.empty()) {
        std::uint64_t frame_bytes = 0;
        // Whole bytes for each channel's resolution: up to 16 bits take 2, 17 to 24 take 3, more
        // take 4. A 16-bit and a 24-bit channel make 5 bytes a frame.
        for (const ChannelInfo& ch : c.wide_channels)
            frame_bytes += ch.adc_resolution > 24 ? 4 : ch.adc_resolution > 16 ? 3 : 2;
        z.wide_bytes = std::uint64_t{rec.frames()} * frame_bytes;
    }
    z.container_version = c.version, z.level = c.level;
    return z;
}

// attr_ is made from as_one_, so the class has to declare as_one_ before it.
PackRecords::PackRecords(const Recording& rec, const PackParams& p)
    : rec_(rec), p_(p), as_one_(container_capabilities(p.container_version).filtered_as_one),
      attr_(as_one_ ? std::string(kFilteredToken) + " " : std::string()) {}

// Gives one record's samples padded to eight channels: unfiltered, or, when the container filters
// the recording as one, cut from a filtered span kept between calls. Going through the records in
// order filters each span once. A record has to start at a multiple of record_frames and be no
// longer than that, so that it lies within a single span.
std::vector<std::int16_t> PackRecords::handed(std::size_t first, std::size_t frames, std::size_t record_frames) {
    if (!as_one_) return pad_to_eight(rec_, first, frames);
    if (first < span_first_ || first + frames > span_first_ + span_frames_) {
        // The next span: as many whole records as one call takes.
        const std::size_t per = std::max<std::size_t>(record_frames, 1);
        // Spans start and end at record borders. With a limit of 1000 frames and records of 300, a
        // span is 900 frames, and a request at 1200 loads the span from 900. A record longer than
        // the limit makes a span of its own.
        const std::size_t span = std::max<std::size_t>(1, kMaxFilterSpanFrames / per) * per;
        span_first_ = first - first % span;
        span_frames_ = std::min(span, rec_.frames() - span_first_);
        // Lets go of the old span before the next is built, so that two of them are not held at
        // once.
        span_.clear();
        span_.shrink_to_fit();
        span_ = pad_to_eight(rec_, span_first_, span_frames_);
        // Its texts are not shown: the bar follows the records. Gaps are
        // bridged once filtered: the container keeps where they lie.
        fidall(span_.data(), span_frames_, ECGDSP_RECORD_CHANNELS, rec_.rate, p_.lp, p_.hp, ECGDSP_RECORD_FIR_SECONDS,
               p_.zero_given ? p_.zero.data() : nullptr, nullptr, nullptr);
        bridge_gaps(span_.data(), span_frames_, ECGDSP_RECORD_CHANNELS);
    }
    const auto from = span_.begin() + static_cast<std::ptrdiff_t>((first - span_first_) * ECGDSP_RECORD_CHANNELS);
    return std::vector<std::int16_t>(from, from + static_cast<std::ptrdiff_t>(frames * ECGDSP_RECORD_CHANNELS));
}

// Samples from a span are already filtered, and a second pass would filter them twice. Otherwise
// each record is filtered here on its own.
std::vector<std::int16_t> PackRecords::packed(std::size_t first, std::size_t frames, std::size_t record_frames) {
    std::vector<std::int16_t> out = handed(first, frames, record_frames);
    if (as_one_ || out.empty()) return out;
    std::array<double, ECGDSP_RECORD_CHANNELS> zero = p_.zero;
    FIdAll(out.data(), checked_len(out.size()), ECGDSP_RECORD_CHANNELS, rec_.rate, p_.lp, p_.hp,
           ECGDSP_RECORD_FIR_SECONDS, p_.zero_given ? zero.data() : nullptr, nullptr, nullptr);
    return out;
}

// The library works on a tree: the samples go in as the Data node of a single record, and
// store_into_node puts the result back into that node. eight has to hold whole frames.
PackedRecord host_pack_one(const std::vector<std::int16_t>& eight, const std::string& attr, std::size_t index,
                           std::size_t count, const PackParams& p, int rate, Progress& progress) {
    const std::size_t frames = eight.size() / ECGDSP_RECORD_CHANNELS;
    NodePtr root = ecgdsp::host::new_node("Recording");
    RecordNode* node = add_record(root.get(), index, eight.data(), eight.size() * 2, attr);
    std::array<double, ECGDSP_RECORD_CHANNELS> zero = p.zero;
    RecordProgress texts{progress, index, count};
    CompressEcgPackets(root.get(), p.lp, p.hp, rate, p.zero_given ? zero.data() : nullptr, record_progress_tp(texts),
                       record_progress_funk(), &ecgdsp::host::store_into_node);
    // A frame of eight 16-bit samples, 16 bytes, packs into 4, so 5000 frames must give 20000
    // bytes. The sign is tested first, since a negative length cast to size_t would become a huge
    // number.
    if (node->DataLen < 0 || static_cast<std::size_t>(node->DataLen) != 4 * frames) {
        throw Error("CompressEcgPackets stored " + std::to_string(node->DataLen) + " bytes for record " +
                    std::to_string(index) + ", expected " + std::to_string(4 * frames));
    }
    PackedRecord r;
    // The cast loses nothing: add_record has already refused data of more than INT_MAX bytes.
    r.frames = static_cast<std::uint32_t>(frames);
    // Text and bytes are copied with their stated lengths, because the node goes with the tree
    // when root is destroyed at the return.
    r.attr.assign(node->AttrText, static_cast<std::size_t>(node->AttrLen));
    const auto* b = static_cast<const std::uint8_t*>(node->DataBuf);
    r.packed.assign(b, b + node->DataLen);
    return r;
}

// The disabled case returns first, so no text is built for nothing.
void host_record_text(Progress& progress, const char* verb, std::size_t index, std::size_t count) {
    if (!progress.enabled()) return;
    const std::string text = std::string(verb) + " record " + std::to_string(index) + " from " + std::to_string(count) + " - ";
    progress.library_text(text.c_str());
}

// The reverse of host_pack_one: the packed bytes go into the Data node with their attribute text,
// and the library replaces them with samples.
std::vector<std::int16_t> host_unpack_one(const PackedRecord& r, std::size_t index, std::size_t count,
                                          Progress& progress) {
    NodePtr root = ecgdsp::host::new_node("Recording");
    RecordNode* node = add_record(root.get(), index, r.packed.data(), r.packed.size(), r.attr);
    RecordProgress texts{progress, index, count};
    DeCompressEcgPackets(root.get(), record_progress_tp(texts), record_progress_funk(), &ecgdsp::host::store_into_node);
    // Eight channels of two bytes: 5000 frames unpack to 80000 bytes. The copy below reads this
    // many bytes from the node, so the check against DataLen has to come before it.
    const std::size_t want = std::size_t{r.frames} * ECGDSP_RECORD_CHANNELS * 2;
    if (node->DataLen < 0 || static_cast<std::size_t>(node->DataLen) != want) {
        throw Error("DeCompressEcgPackets stored " + std::to_string(node->DataLen) + " bytes for record " +
                    std::to_string(index) + ", expected " + std::to_string(want));
    }
    const auto* s = static_cast<const std::int16_t*>(node->DataBuf);
    return std::vector<std::int16_t>(s, s + want / 2);
}

} // namespace ecgtool
