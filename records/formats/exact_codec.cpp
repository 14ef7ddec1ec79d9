#include "records/formats/exact_codec.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "records/formats/bit_stream.hpp"
#include "records/formats/exact_stages.hpp"
#include "records/formats/lead_reference.hpp"
#include "records/formats/range_coder.hpp"

namespace ecgtool {

namespace {

constexpr std::uint8_t kConstant = 0, kVerbatim = 1, kPredicted = 2;
constexpr int kMaxOrder = 2;
constexpr unsigned kMaxResidualBits = 48;
constexpr std::size_t kProbeFrames = 2048;

// wa·x_a + wb·x_b at a frame (0 without a reference).
inline std::int64_t reference_sum(const Reference& r, const std::int32_t* frame) {
    if (r.none()) return 0;
    std::int64_t s = std::int64_t{r.wa} * frame[r.a];
    if (r.b != kNoChannel) s += std::int64_t{r.wb} * frame[r.b];
    return s;
}

inline unsigned bit_length(std::uint64_t v) { return v == 0 ? 0 : 64u - static_cast<unsigned>(__builtin_clzll(v)); }

// An adaptive probability that moves fast while it has seen few bits.
struct Probability {
    std::uint16_t p = kHalfProbability;
    std::uint8_t seen = 0;
    unsigned shift() {
        static constexpr std::uint8_t kShifts[16] = {1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, kAdaptShift};
        const unsigned s = kShifts[seen];
        seen = static_cast<std::uint8_t>(seen + (seen < 15));
        return s;
    }
    // Past its fast steps: it moves by 2^-kAdaptShift from now on.
    bool settled() const { return seen == 15; }
};

// The residuals' model. Per context (the recent residuals' size, and the
// parity of the reference's sum) it codes a residual's bit length L (0
// for a zero) around the length the context expects, k: first whether L
// exceeds k, then step by step up or down, each step at a probability of
// its own; then the magnitude's bit after its leading one, and the sign.
// Those go to the range coder; the magnitude's other bits, close to even
// odds, go to a stream of plain bits, which is fast to read.
class ResidualModel {
public:
    void put(RangeEncoder& rc, BitWriter& raw, int parity, std::int64_t e) {
        const std::uint64_t m = e < 0 ? 0 - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
        const unsigned size = size_class();
        Context& c = ctx_[2 * size + static_cast<unsigned>(parity)];
        const unsigned k = expected_length(size);
        const unsigned L = bit_length(m);
        if (L > k) {
            code(rc, c.above, 1);
            for (unsigned j = k + 1; j < kMaxResidualBits; ++j) {
                code(rc, c.up[std::min(j - k - 1, kSteps - 1)], L > j);
                if (L == j) break;
            }
        } else {
            code(rc, c.above, 0);
            for (unsigned j = k; j > 0; --j) {
                code(rc, c.down[std::min(k - j, kSteps - 1)], L < j);
                if (L == j) break;
            }
        }
        if (L >= 2) {
            code(rc, c.first[L], (m >> (L - 2)) & 1);
            put_bits(raw, m, L - 2);
        }
        if (m != 0) code(rc, c.sign, e < 0);
        adapt(m);
    }
    // The residual, or false where its length is beyond any residual's.
    bool get(RangeDecoder& rc, BitReader& raw, int parity, std::int64_t& e) {
        const unsigned size = size_class();
        Context& c = ctx_[2 * size + static_cast<unsigned>(parity)];
        const unsigned k = expected_length(size);
        // Above k: steps up from k + 1 while each says "longer", to at
        // most kMaxResidualBits - 1; else down from k while each says
        // "shorter", to 0. Both ways are one loop, so that the only branch
        // on a decoded bit is where the steps end.
        const unsigned above = decode(rc, c.above);
        Probability* const steps = above ? c.up : c.down;
        const unsigned room = above ? kMaxResidualBits - 1 - k : k;
        unsigned j = 0;
        while (j < room && decode(rc, steps[std::min(j, kSteps - 1)])) ++j;
        if (above && j == room) return false;
        const unsigned L = above ? k + 1 + j : k - j;
        std::uint64_t m = 0;
        if (L >= 1) {
            m = 1;
            if (L >= 2) {
                m = (m << 1) | decode(rc, c.first[L]);
                m = (m << (L - 2)) | get_bits(raw, L - 2);
            }
            const std::int64_t negative = flat_decode(rc, c.sign);
            e = (static_cast<std::int64_t>(m) ^ -negative) + negative;
        } else {
            e = 0;
        }
        adapt(m);
        return true;
    }

private:
    static constexpr unsigned kSizes = 24, kSteps = 8;
    struct Context {
        Probability above, sign;
        Probability up[kSteps], down[kSteps], first[kMaxResidualBits];
    };
    static void code(RangeEncoder& rc, Probability& p, unsigned b) {
        // Most bits go to probabilities that have settled on their shift.
        if (__builtin_expect(p.settled(), 1)) return rc.bit(p.p, b, kAdaptShift);
        const unsigned s = p.shift();
        rc.bit(p.p, b, s);
    }
    static unsigned decode(RangeDecoder& rc, Probability& p) {
        // Nearly every probability is settled: its shift is a constant.
        if (__builtin_expect(p.settled(), 1)) return rc.bit(p.p, kAdaptShift);
        const unsigned s = p.shift();
        return rc.bit(p.p, s);
    }
    // decode(rc, p) without a branch on the bit, for a sign: near even
    // odds, so that a branch would often be foreseen wrong.
    static unsigned flat_decode(RangeDecoder& rc, Probability& p) {
        if (__builtin_expect(p.settled(), 1)) return rc.flat_bit(p.p, kAdaptShift);
        const unsigned s = p.shift();
        return rc.flat_bit(p.p, s);
    }
    static void put_bits(BitWriter& raw, std::uint64_t v, unsigned n) {
        if (n > 32) raw.put(static_cast<std::uint32_t>(v >> 32), n - 32), n = 32;
        raw.put(static_cast<std::uint32_t>(v), n);
    }
    static std::uint64_t get_bits(BitReader& raw, unsigned n) {
        std::uint64_t v = 0;
        if (n > 32) v = std::uint64_t{raw.get(n - 32)} << 32, n = 32;
        return v | raw.get(n);
    }
    // The size class of the recent residuals: the bit length of a sum of
    // their magnitudes weighted 2, 1, 1/2, 1/4 ... from the last one back,
    // at most kSizes - 1. The last two residuals tell most.
    unsigned size_class() const { return std::min(bit_length(size_), kSizes - 1); }
    // The bit length a residual of that class has most often.
    static unsigned expected_length(unsigned size) { return size > 3 ? size - 3 : 0; }
    void adapt(std::uint64_t m) {
        size_ += static_cast<std::uint32_t>(std::min<std::uint64_t>(m, 1u << 20)) << 1;
        size_ -= size_ >> 1;
    }
    Context ctx_[2 * kSizes];
    std::uint32_t size_ = 32;
};

// The first differences of a channel's samples as later channels'
// filters read them (exact::cross_length).
void differences(const std::int32_t* x, std::size_t stride, std::size_t n, std::vector<std::int16_t>& d) {
    d.assign(exact::cross_length(n), 0);
    for (std::size_t i = 1; i < n; ++i) d[i + 1] = exact::saturate16(std::int64_t{x[i * stride]} - x[(i - 1) * stride]);
}

// The earlier channels channel c's filter looks at (the nearest ones, up
// to kExactCrossChannels), into cross; their count.
int cross_of(const std::vector<std::vector<std::int16_t>>& diffs, std::size_t c,
             const std::int16_t* (&cross)[kExactCrossChannels]) {
    const std::size_t first = c > kExactCrossChannels ? c - kExactCrossChannels : 0;
    for (std::size_t k = first; k < c; ++k) cross[k - first] = diffs[k].data();
    return static_cast<int>(c - first);
}

void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The bytes that hold every value of [lo, hi] as two's complement.
unsigned width_of(std::int64_t lo, std::int64_t hi) {
    unsigned w = 1;
    while (lo < -(std::int64_t{1} << (8 * w - 1)) || hi >= (std::int64_t{1} << (8 * w - 1))) ++w;
    return w;
}

// The second differences of each channel over every eighth frame: how
// hard a channel, or a channel less a sum of others, is to predict, cheaply.
void second_differences(const std::int32_t* samples, std::size_t C, std::size_t n,
                        std::vector<std::vector<std::int64_t>>& out) {
    out.resize(C);
    for (std::size_t c = 0; c < C; ++c) {
        out[c].clear();
        for (std::size_t i = 2; i < n; i += 8) {
            const std::int32_t* f = samples + (i - 2) * C + c; // frames i - 2, i - 1, i
            out[c].push_back(std::int64_t{f[2 * C]} - 2 * std::int64_t{f[C]} + f[0]);
        }
    }
}

// u -= x over m values; the sum of |u| after. 16-bit terms are summed in
// 32 bits, 2^16 at a time.
template <typename T>
std::uint64_t step_down(T* u, const T* x, std::size_t m) {
    using Sum = std::conditional_t<sizeof(T) == 2, std::uint32_t, std::uint64_t>;
    std::uint64_t s = 0;
    for (std::size_t at = 0; at < m; at += std::size_t{1} << 16) {
        const std::size_t end = std::min(m, at + (std::size_t{1} << 16));
        Sum part = 0;
        for (std::size_t i = at; i < end; ++i) {
            u[i] = static_cast<T>(u[i] - x[i]);
            part += static_cast<Sum>(u[i] < 0 ? -u[i] : u[i]);
        }
        s += part;
    }
    return s;
}

// The reference of channel c that cheapest_reference picks by the sum of
// |2·d_c − wa·d_a − wb·d_b| over the sampled frames (twice the roughness
// of channel c less the reference). The sums of every reference it may
// try are taken first, each from the one of the weight below by one
// subtraction a term. T is the type the differences are held in, one that
// holds every such term and (2 + 2·kSearchWeight + 3)·d.
template <typename T>
Reference smoothest_reference(const std::vector<std::vector<T>>& d, std::size_t c) {
    constexpr int W = 2 * kSearchWeight + 1; // weights -kSearchWeight .. kSearchWeight
    const std::size_t m = d[c].size();
    const T* x = d[c].data();
    std::uint64_t none = 0;
    for (std::size_t i = 0; i < m; ++i) none += static_cast<std::uint64_t>(x[i] < 0 ? -2 * x[i] : 2 * x[i]);
    std::vector<std::uint64_t> single(c * W);
    std::uint64_t pair[kReferenceSources][W][kReferenceSources][W] = {};
    std::vector<T> t(m), u(m);
    const std::size_t sources = std::min<std::size_t>(c, kReferenceSources);
    for (std::size_t a = 0; a < c; ++a) {
        const T* xa = d[a].data();
        // 2·d_c − wa·d_a for wa one below the least, then a step up each.
        for (std::size_t i = 0; i < m; ++i) t[i] = static_cast<T>(2 * x[i] + (kSearchWeight + 1) * xa[i]);
        for (int wa = 0; wa < W; ++wa) {
            single[a * W + static_cast<std::size_t>(wa)] = step_down(t.data(), xa, m);
            if (wa == kSearchWeight || a >= sources) continue;
            for (std::size_t b = a + 1; b < sources; ++b) {
                const T* xb = d[b].data();
                for (std::size_t i = 0; i < m; ++i) u[i] = static_cast<T>(t[i] + (kSearchWeight + 1) * xb[i]);
                for (int wb = 0; wb < W; ++wb) pair[a][wa][b][wb] = step_down(u.data(), xb, m);
            }
        }
    }
    return cheapest_reference(c, [&](const Reference& r) {
        if (r.none()) return none;
        const int wa = r.wa + kSearchWeight;
        if (r.b == kNoChannel) return single[std::size_t{r.a} * W + static_cast<std::size_t>(wa)];
        return pair[r.a][wa][r.b][r.wb + kSearchWeight];
    });
}

// The second differences in T where all of them are within ±bound, one
// small enough that every term of the roughness search fits T: the same
// sums, faster the narrower T is.
template <typename T>
constexpr std::int64_t kNarrowSecond = (std::int64_t{1} << (8 * sizeof(T) - 1)) / 16;
static_assert((2 + 2 * kSearchWeight + 3) * kNarrowSecond<std::int16_t> <= INT16_MAX, "search terms fit 16 bits");
static_assert((2 + 2 * kSearchWeight + 3) * kNarrowSecond<std::int32_t> <= INT32_MAX, "search terms fit 32 bits");
template <typename T>
bool narrow_second(const std::vector<std::vector<std::int64_t>>& d, std::vector<std::vector<T>>& out) {
    out.resize(d.size());
    for (std::size_t c = 0; c < d.size(); ++c) {
        out[c].resize(d[c].size());
        for (std::size_t i = 0; i < d[c].size(); ++i) {
            const std::int64_t v = d[c][i];
            if (v < -kNarrowSecond<T> || v > kNarrowSecond<T>) return false;
            out[c][i] = static_cast<T>(v);
        }
    }
    return true;
}

// The bytes of a predicted channel before its coded residuals: the kind,
// the reference, the predictor and the two lengths.
constexpr std::size_t kPredictedHead = 15;

// Channel c predicted through stages S (with its reference), coded frame
// after frame and kept open, so that a probe of the first frames can go on
// to the whole record, and a trial can stop as soon as it cannot be the
// smallest.
template <typename S>
class OpenChannel {
public:
    OpenChannel(const std::int32_t* samples, std::size_t C, std::size_t c, const Reference& ref, int order, bool lms,
                S&& stages, Bytes& coded, Bytes& raw)
        : samples_(samples), C_(C), c_(c), ref_(ref), order_(order), lms_(lms), stages_(std::move(stages)),
          coded_(coded), raw_(raw), rc_(coded), bits_(raw) {
        coded_.clear(), raw_.clear();
    }
    // Codes the frames up to `to`; stops (false) once the channel's size
    // reaches `limit`, looked at every kStopCheck frames: it only grows,
    // so the channel would code no smaller.
    bool code(std::size_t to, std::size_t limit) {
        constexpr std::size_t kStopCheck = 32;
        for (std::size_t i = next_; i < to; ++i) {
            const std::int32_t* frame = samples_ + i * C_;
            const std::int64_t s = reference_sum(ref_, frame);
            const std::int64_t y = frame[c_] - (s >> 1);
            model_.put(rc_, bits_, static_cast<int>(s & 1), y - stages_.predict(i));
            stages_.update(i, y);
            if (i % kStopCheck == kStopCheck - 1 && finished_size() >= limit) {
                next_ = i + 1;
                return false;
            }
        }
        next_ = to;
        return true;
    }
    // The channel's size were it finished after the frames coded so far.
    std::size_t finished_size() const { return kPredictedHead + rc_.finished_size() + bits_.aligned_size(); }
    // Finishes the coding and appends the channel to out.
    void finish(Bytes& out) {
        rc_.finish();
        bits_.align();
        out.push_back(kPredicted);
        out.push_back(ref_.a), out.push_back(ref_.b);
        out.push_back(static_cast<std::uint8_t>(ref_.wa)), out.push_back(static_cast<std::uint8_t>(ref_.wb));
        out.push_back(static_cast<std::uint8_t>(order_)), out.push_back(lms_ ? 1 : 0);
        put32(out, static_cast<std::uint32_t>(coded_.size()));
        put32(out, static_cast<std::uint32_t>(raw_.size()));
        out.insert(out.end(), coded_.begin(), coded_.end());
        out.insert(out.end(), raw_.begin(), raw_.end());
    }

private:
    const std::int32_t* samples_;
    std::size_t C_, c_;
    Reference ref_;
    int order_;
    bool lms_;
    S stages_;
    ResidualModel model_;
    Bytes& coded_;
    Bytes& raw_;
    RangeEncoder rc_;
    BitWriter bits_;
    std::size_t next_ = 0;
};

// Channel c of n frames of C channels into out, through stages; nullptr or
// the problem.
// Referenced: whether ref is there (a loop for each way).
template <bool Referenced, typename S>
__attribute__((flatten)) const char* decode_channel(const std::uint8_t* p, std::uint32_t length,
                                                    std::uint32_t raw_length, std::int32_t* out, std::size_t C,
                                                    std::size_t n, std::size_t c, const Reference& ref, S& stages) {
    ResidualModel model;
    RangeDecoder rc(p, p + length);
    BitReader raw(p + length, p + length + raw_length);
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t* frame = out + i * C;
        const std::int64_t s = Referenced ? reference_sum(ref, frame) : 0;
        std::int64_t e = 0;
        if (!model.get(rc, raw, static_cast<int>(s & 1), e)) return "a residual longer than any";
        if (rc.overran() || raw.failed()) return "data end early";
        const std::int64_t y = e + stages.predict(i);
        const std::int64_t x = y + (s >> 1);
        if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max()) {
            return "a sample out of the 32-bit range";
        }
        frame[c] = static_cast<std::int32_t>(x);
        stages.update(i, y);
    }
    return nullptr;
}

// Channel c of n frames predicted with ref, appended to out: the predictor
// (order 1 and 2 with the filter, order 0 without where there is a
// reference) that codes the first `probe` frames smallest, the first of
// equals, goes on to code the whole channel, or the channel is stored as
// it is where that is smaller. stages(order, lms) makes a predictor's
// stages; coded and raw are two pairs of buffers.
template <typename MakeStages>
void code_predicted(Bytes& out, const std::int32_t* samples, std::size_t C, std::size_t n, std::size_t c,
                    const Reference& ref, std::size_t probe, unsigned width, const MakeStages& stages, Bytes* coded,
                    Bytes* raw) {
    using Open = OpenChannel<decltype(stages(0, false))>;
    // Two open codings, each with its own buffers: the best so far and the
    // one tried.
    std::optional<Open> open[2];
    int best = -1;
    std::size_t best_size = std::numeric_limits<std::size_t>::max();
    const auto try_one = [&](int order, bool lms) {
        const int t = best == 0 ? 1 : 0;
        open[t].emplace(samples, C, c, ref, order, lms, stages(order, lms), coded[t], raw[t]);
        if (!open[t]->code(probe, best_size)) return;
        const std::size_t size = open[t]->finished_size();
        if (size < best_size) best_size = size, best = t;
    };
    try_one(1, true);
    try_one(2, true);
    if (!ref.none()) try_one(0, false);
    Open& winner = *open[best];
    winner.code(n, std::numeric_limits<std::size_t>::max());
    if (winner.finished_size() < 2 + width * n) return winner.finish(out);
    out.push_back(kVerbatim);
    out.push_back(static_cast<std::uint8_t>(width));
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(samples[i * C + c]);
        for (unsigned b = 0; b < width; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
}

} // namespace

std::uint64_t exact_frames_bound(int channels) {
    return channels < 1 ? 0 : kMaxExactRecordSamples / static_cast<std::uint64_t>(channels);
}

Bytes ExactEncoder::encode(const std::int32_t* samples, std::uint32_t frames, int channels) {
    Bytes out;
    const auto C = static_cast<std::size_t>(channels);
    const std::size_t n = frames;
    diffs_.resize(C);
    second_differences(samples, C, n, second_);
    const bool narrow16 = narrow_second(second_, second16_), narrow32 = narrow16 || narrow_second(second_, second32_);
    for (std::size_t c = 0; c < C; ++c) {
        // A record of no frames may come with no buffer: no offset from null.
        const std::int32_t* col = n ? samples + c : samples;
        differences(col, C, n, diffs_[c]);
        std::int64_t lo = n ? col[0] : 0, hi = lo;
        for (std::size_t i = 1; i < n; ++i) lo = std::min<std::int64_t>(lo, col[i * C]), hi = std::max<std::int64_t>(hi, col[i * C]);
        if (lo == hi) {
            out.push_back(kConstant);
            put32(out, static_cast<std::uint32_t>(lo));
            continue;
        }
        const Reference ref = narrow16   ? smoothest_reference(second16_, c)
                              : narrow32 ? smoothest_reference(second32_, c)
                                         : smoothest_reference(second_, c);
        const std::int16_t* cross[kExactCrossChannels] = {};
        const int cross_count = cross_of(diffs_, c, cross);
        // The predictors are tried on the whole of a short record, on the
        // first quarter of a long one (at least kProbeFrames).
        const std::size_t probe = n > 2 * kProbeFrames ? std::max(n / 4, kProbeFrames) : n;
        exact::with_cross_count(cross_count, [&](auto k) {
            code_predicted(
                out, samples, C, n, c, ref, probe, width_of(lo, hi),
                [&](int order, bool lms) { return exact::Stages<decltype(k)::value>(order, lms, cross); }, coded_,
                raw_);
        });
    }
    return out;
}

std::string ExactDecoder::decode(const std::uint8_t* coded, std::size_t size, std::uint32_t frames, int channels,
                                 std::vector<std::int32_t>& out) {
    if (channels < 1) return "no channels";
    if (frames > exact_frames_bound(channels)) return std::to_string(frames) + " frames are more than a record may hold";
    const auto C = static_cast<std::size_t>(channels);
    if (size < 2 * C) return std::to_string(C) + " channels cannot be held in " + std::to_string(size) + " bytes";
    const std::size_t n = frames;
    out.assign(n * C, 0);
    channel_bytes_.assign(C, 0);
    diffs_.resize(C);
    const std::uint8_t* p = coded;
    const std::uint8_t* const end = coded + size;
    for (std::size_t c = 0; c < C; ++c) {
        const auto fail = [&](const std::string& what) { return "channel " + std::to_string(c + 1) + ": " + what; };
        const auto need = [&](std::size_t k) { return static_cast<std::size_t>(end - p) >= k; };
        std::int32_t* col = n ? out.data() + c : out.data();
        const std::uint8_t* const channel_start = p;
        if (!need(1)) return fail("data end early");
        const std::uint8_t kind = *p++;
        if (kind == kConstant) {
            if (!need(4)) return fail("data end early");
            const auto v = static_cast<std::int32_t>(get32(p));
            p += 4;
            for (std::size_t i = 0; i < n; ++i) col[i * C] = v;
        } else if (kind == kVerbatim) {
            if (!need(1)) return fail("data end early");
            const unsigned width = *p++;
            if (width < 1 || width > 4) return fail("bad sample width " + std::to_string(width));
            if (static_cast<std::size_t>(end - p) / width < n) return fail("data end early");
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t v = 0;
                for (unsigned b = 0; b < width; ++b) v |= std::uint32_t{p[b]} << (8 * b);
                p += width;
                const unsigned unused = 32 - 8 * width; // sign-extended from the top byte
                col[i * C] = static_cast<std::int32_t>(v << unused) >> unused;
            }
        } else if (kind == kPredicted) {
            if (!need(14)) return fail("data end early");
            Reference ref;
            ref.a = p[0], ref.b = p[1];
            ref.wa = static_cast<std::int8_t>(p[2]), ref.wb = static_cast<std::int8_t>(p[3]);
            const int order = p[4];
            const int lms = p[5];
            const std::uint32_t length = get32(p + 6), raw_length = get32(p + 10);
            p += 14;
            if (!ref.fits(c)) return fail("bad reference");
            if (order > kMaxOrder) return fail("predictor of order " + std::to_string(order));
            if (lms > 1) return fail("unknown filter " + std::to_string(lms));
            if (!need(length) || static_cast<std::size_t>(end - p) - length < raw_length) return fail("data end early");
            const std::int16_t* cross[kExactCrossChannels] = {};
            const int cross_count = cross_of(diffs_, c, cross);
            const char* problem = nullptr;
            exact::with_stages(order, lms == 1, cross_count, cross, [&](auto& stages) {
                problem = ref.none() ? decode_channel<false>(p, length, raw_length, out.data(), C, n, c, ref, stages)
                                     : decode_channel<true>(p, length, raw_length, out.data(), C, n, c, ref, stages);
            });
            if (problem) return fail(problem);
            p += length + raw_length;
        } else {
            return fail("unknown kind " + std::to_string(kind));
        }
        // What later channels' filters look at (the last channel has none).
        if (c + 1 < C) differences(col, C, n, diffs_[c]);
        channel_bytes_[c] += static_cast<std::uint64_t>(p - channel_start);
    }
    if (p != end) return std::to_string(end - p) + " bytes after the last channel";
    return "";
}

} // namespace ecgtool
