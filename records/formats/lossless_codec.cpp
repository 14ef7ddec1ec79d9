/*
 * Codes a record of interleaved 16-bit samples exactly, and decodes it again, block by block and
 * channel by channel within a block. The encoder subtracts a reference made of earlier channels,
 * picks a linear predictor by estimated cost, codes the residuals and keeps the smallest form it
 * tried, or the plain samples. The decoder repeats the same integer arithmetic and the same
 * adaptive state updates in the same order, so a change to a shared helper, or to the order of
 * updates on one side, breaks the round trip. The previous channel's residuals also steer the Rice
 * contexts, so channels can't be decoded on their own.
 */
#include "records/formats/lossless_codec.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <limits>

#include "records/formats/bit_stream.hpp"
#include "records/formats/lead_reference.hpp"
#include "records/formats/range_coder.hpp"

namespace ecgtool {

namespace {

// The first byte of each channel in a block. The decoder branches on these values, so they are
// part of the coded form.
constexpr std::uint8_t kConstant = 0, kVerbatim = 1, kPredicted = 2, kRangeCoded = 3;
constexpr unsigned kMaxShift = 20;
// The count starts at 8 and halves on reaching 16, so it stays within 8 to 15 and halves every
// eight values.
constexpr std::uint32_t kContextReset = 16;
constexpr int kContexts = 3;

inline std::int32_t reference_value(const Reference& r, const std::int16_t* frame) {
    if (r.none()) return 0;
    std::int32_t s = r.wa * frame[r.a];
    if (r.b != kNoChannel) s += r.wb * frame[r.b];
    // The weights are in halves, so the sum is halved here, rounding down: a weight of -1 on a
    // sample of 3 gives -3, then -2. Encoder and decoder must round alike.
    return s >> 1;
}

// Maps signed residuals to unsigned ones with small magnitudes first: 0, -1, 1, -2 become 0, 1, 2,
// 3.
inline std::uint32_t zigzag(std::int32_t e) {
    return (static_cast<std::uint32_t>(e) << 1) ^ static_cast<std::uint32_t>(e >> 31);
}
inline std::int32_t unzigzag(std::uint32_t u) {
    return static_cast<std::int32_t>(u >> 1) ^ -static_cast<std::int32_t>(u & 1);
}

// Running sum a and count n of the mapped residuals of one context. It starts as if eight values
// of 2^k0 had been seen, so the first k is k0 itself: for k0 = 3, a is 64 and 8 << 3 reaches it.
struct RiceContext {
    std::uint32_t a, n;
    explicit RiceContext(unsigned k0 = 0) : a(8u << k0), n(8) {}
    unsigned k() const {
        // The smallest k for which n * 2^k reaches the sum, that is, the mean rounded up to a
        // power of two.
        unsigned k = 0;
        while ((std::uint64_t{n} << k) < a) ++k;
        return k;
    }
    void add(std::uint32_t u) {
        a += u;
        // Halving both keeps the mean but lets older values fade, so k follows changes within the
        // block.
        if (++n == kContextReset) a >>= 1, n >>= 1;
    }
};

// The adaptive model of range-coded residuals: per context (the parity of
// the reference's weighted sum, by the previous residual's size) the
// probability of a zero, of each length of the value's binary form and of
// its second bit.
class ResidualModel {
public:
    // Both sides build a fresh model for each range-coded channel of a block, so nothing learned
    // carries over and the starting probabilities must agree.
    ResidualModel() {
        for (auto& c : ctx_) {
            c.zero = kHalfProbability;
            for (auto& p : c.length) p = kHalfProbability;
            for (auto& p : c.second) p = kHalfProbability;
        }
    }
    // Gives 0 to 5: the parity picks a group of three, the previous mapped residual (0, 1 to 2, or
    // more) the place in it. Parity 1 after a 2 gives 4.
    static int context(std::uint32_t parity, std::uint32_t prev) {
        return static_cast<int>(parity) * 3 + (prev == 0 ? 0 : prev <= 2 ? 1 : 2);
    }
    // Codes a zero flag, the length in unary, the bit below the leading one, then the remaining
    // bits. For u = 13 (binary 1101), nb is 3: three ones and a zero, then the second bit 1, then
    // 0 and 1 through even().
    void put(RangeEncoder& rc, int ctx, std::uint32_t u) {
        Context& c = ctx_[ctx];
        rc.bit(c.zero, u != 0);
        if (u == 0) return;
        const unsigned nb = 31u - static_cast<unsigned>(__builtin_clz(u)); // u has nb + 1 bits
        // Lengths beyond the table share its last probability.
        for (unsigned i = 0; i < nb; ++i) rc.bit(c.length[std::min(i, kLengths - 1)], 1);
        // A length of 31 is the largest possible, so it needs no closing zero; get() stops there
        // as well.
        if (nb < 31) rc.bit(c.length[std::min(nb, kLengths - 1)], 0);
        if (nb == 0) return;
        rc.bit(c.second[std::min(nb, kLengths - 1)], (u >> (nb - 1)) & 1);
        for (unsigned i = nb - 1; i-- > 0;) rc.even((u >> i) & 1);
    }
    // Mirrors put() step by step. Each bit must be read with the same probability slot it was
    // written with, or the two models drift apart.
    std::uint32_t get(RangeDecoder& rc, int ctx) {
        Context& c = ctx_[ctx];
        if (rc.bit(c.zero) == 0) return 0;
        unsigned nb = 0;
        while (nb < 31 && rc.bit(c.length[std::min(nb, kLengths - 1)]) == 1) ++nb;
        // The leading one is never coded; the length implies it.
        std::uint32_t u = 1;
        if (nb == 0) return u;
        u = (u << 1) | rc.bit(c.second[std::min(nb, kLengths - 1)]);
        for (unsigned i = nb - 1; i-- > 0;) u = (u << 1) | rc.even();
        return u;
    }

private:
    static constexpr unsigned kLengths = 24;
    struct Context {
        std::uint16_t zero;
        std::uint16_t length[kLengths];
        std::uint16_t second[kLengths];
    };
    Context ctx_[6];
};

// The parity of the reference's weighted sum at a frame (0 without one).
inline std::uint32_t parity_of(const Reference& r, const std::int16_t* frame) {
    if (r.none()) return 0;
    std::int32_t s = r.wa * frame[r.a];
    if (r.b != kNoChannel) s += r.wb * frame[r.b];
    // The lowest bit of the sum before halving, the one reference_value() shifts out: it tells
    // whether the reference was rounded, which a derived lead's residual tends to depend on.
    return static_cast<std::uint32_t>(s) & 1u;
}

// The contexts of a channel's values from the previous channel's mapped
// residuals (nullptr: none, every value in context 1).
class Contexts {
public:
    // Keeps only the pointer, so the previous residuals must stay in place and hold n values while
    // this object is used.
    Contexts(const std::uint32_t* prev, std::size_t n) : prev_(prev), n_(n) {
        if (prev_) {
            for (std::size_t i = 0; i < n; ++i) sum_ += prev_[i];
        }
    }
    // Compares the previous channel's value in the same frame with that channel's mean, multiplied
    // out to avoid division: up to half the mean is context 0, up to twice 1, above that 2. With a
    // mean of 10, 5 gives 0, 20 gives 1 and 21 gives 2.
    int of(std::size_t i) const {
        if (!prev_) return 1;
        const std::uint64_t u = prev_[i];
        if (2 * u * n_ <= sum_) return 0;
        return u * n_ <= 2 * sum_ ? 1 : 2;
    }

private:
    const std::uint32_t* prev_;
    std::uint64_t n_;
    std::uint64_t sum_ = 0;
};

// q_1 y[-1] + ... + q_P y[-P], unrolled for each order.
using Dot = std::int64_t (*)(const std::int16_t* q, const std::int32_t* y);
template <int P>
std::int64_t dot(const std::int16_t* q, const std::int32_t* y) {
    // Products of 16-bit coefficients and referenced samples can pass 32 bits, hence the 64-bit
    // sum.
    std::int64_t s = 0;
    for (int j = 0; j < P; ++j) s += std::int64_t{q[j]} * y[-1 - j];
    return s;
}
template <int... P>
constexpr std::array<Dot, sizeof...(P)> dots_of(std::integer_sequence<int, P...>) {
    return {&dot<P>...};
}
// Indexed by the order itself. Entry 0 is an empty sum, so order 0 predicts zero.
constexpr auto kDots = dots_of(std::make_integer_sequence<int, kMaxLosslessOrder + 1>{});

// The prediction of y[0] from the values before it (y points at the
// record's frame g; the history before it is there).
inline std::int64_t predict(const std::int32_t* y, std::size_t g, int order, Dot dot, const std::int16_t* q,
                            unsigned shift) {
    // At the record's start there are fewer earlier values than the predictor needs, so it uses
    // none, the last value, or a straight line: 10, 13 predicts 16. Later blocks have their full
    // history and skip this.
    if (g < static_cast<std::size_t>(order)) {
        if (g == 0) return 0;
        if (g == 1) return y[-1];
        return 2 * std::int64_t{y[-1]} - y[-2];
    }
    // The clamp bounds what large coefficients can produce, so the encoder's residual always fits
    // 32 bits.
    return std::clamp(dot(q, y) >> shift, -kLosslessPredictionLimit, kLosslessPredictionLimit);
}

// Coefficients scaled by 2^shift, q[0] for the nearest earlier value.
struct Predictor {
    int order = 0;
    unsigned shift = 0;
    std::int16_t q[kMaxLosslessOrder] = {};
};

// Quantises predictor coefficients a[0 .. order) (of y[n-1] ...) with
// the largest shift that keeps them in 16 bits, the rounding error carried
// from one to the next.
Predictor quantised(const double* a, int order) {
    Predictor out;
    double cmax = 0;
    for (int j = 0; j < order; ++j) cmax = std::max(cmax, std::fabs(a[j]));
    // For coefficients 2 and -1 the shift ends at 13, giving 16384 and -8192; a shift of 14 would
    // need 32768.
    int shift = static_cast<int>(kMaxShift);
    while (shift > 0 && cmax * std::ldexp(1.0, shift) > 32767.0) --shift;
    // Coefficients too large even unshifted leave order 0, which predictors() recognises as a
    // failure.
    if (!(cmax * std::ldexp(1.0, shift) <= 32767.0)) return out;
    out.order = order, out.shift = static_cast<unsigned>(shift);
    double carry = 0;
    for (int j = 0; j < order; ++j) {
        const double v = a[j] * std::ldexp(1.0, shift) + carry;
        const double q = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
        // Passing the error on keeps the sum of the rounded coefficients close to the exact one,
        // so a steady level is still predicted well.
        carry = v - q;
        out.q[j] = static_cast<std::int16_t>(q);
    }
    return out;
}

// Sum of the bit lengths of the mapped residuals that a predictor leaves
// over every second frame of the block (at record frame `first`): what the
// encoder compares, close to what the adaptive Rice codes spend.
std::uint64_t residual_cost(const std::int32_t* y, std::size_t n, std::size_t first, const Predictor& pr);

// The predictors tried for a block: the fixed ones of orders 1 to 3 (first
// and second differences), and the least-squares fits of orders 2 to 32
// over the windowed block (autocorrelation, Levinson-Durbin).
std::vector<Predictor> predictors(const std::int32_t* y, std::size_t n) {
    std::vector<Predictor> out;
    const double fixed[3][3] = {{1, 0, 0}, {2, -1, 0}, {3, -3, 1}};
    for (int o = 1; o <= 3; ++o) out.push_back(quantised(fixed[o - 1], o));
    // Allows at most one coefficient for every four frames; blocks under 8 frames get the fixed
    // predictors only.
    const int p_max = static_cast<int>(std::min<std::size_t>(kMaxLosslessOrder, n / 4));
    if (p_max < 2) return out;
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        // t runs from -1 to 1, so the weight is 0 at both ends and 1 in the middle, which softens
        // the effect of the block's cut edges on the autocorrelation.
        const double t = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        w[i] = static_cast<double>(y[i]) * (1.0 - t * t);
    }
    double r[kMaxLosslessOrder + 1];
    for (int l = 0; l <= p_max; ++l) {
        double sum = 0;
        for (std::size_t i = static_cast<std::size_t>(l); i < n; ++i) sum += w[i] * w[i - static_cast<std::size_t>(l)];
        r[l] = sum;
    }
    // No energy is left when, for example, the reference reproduces the channel exactly; the
    // division by err below would then fail.
    if (!(r[0] > 0)) return out;
    r[0] *= 1.0 + 1e-9; // keeps the recursion stable on exact sequences
    double a[kMaxLosslessOrder + 1] = {};
    double err = r[0];
    // Step i extends the predictor of order i - 1 to order i, so one pass yields the fits of all
    // the lower orders. a[1] to a[i] hold a complete predictor after each step.
    for (int i = 1; i <= p_max; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc -= a[j] * r[i - j];
        const double k = acc / err;
        double next[kMaxLosslessOrder + 1];
        // The update needs the old a[i - j], so it goes through a second array.
        for (int j = 1; j < i; ++j) next[j] = a[j] - k * a[i - j];
        next[i] = k;
        for (int j = 1; j <= i; ++j) a[j] = next[j];
        err *= 1.0 - k * k;
        // With no prediction error left, the next division would be meaningless; the fits already
        // collected stay.
        if (!(err > 0)) break;
        if (i == 2 || i == 4 || i == 8 || i == 12 || i == 16 || i == 24 || i == 32) {
            const Predictor q = quantised(a + 1, i);
            if (q.order == i) out.push_back(q);
        }
    }
    return out;
}

// Low byte first, in two's complement: -2 becomes FE FF. get16 in the decoder reads it back.
void put16(Bytes& b, std::int32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Sum of the second differences' magnitudes over a sample of frames: how
// hard a signal is to predict, cheaply.
template <typename F>
std::uint64_t roughness(std::size_t n, const F& value) {
    std::uint64_t s = 0;
    // Starts at 2 because value(i - 2) is read. With fewer than three frames every reference costs
    // 0, and cheapest_reference() then chooses none.
    for (std::size_t i = 2; i < n; i += 8) {
        const std::int64_t d = std::int64_t{value(i)} - 2 * std::int64_t{value(i - 1)} + value(i - 2);
        s += static_cast<std::uint64_t>(d < 0 ? -d : d);
    }
    return s;
}

std::uint64_t residual_cost(const std::int32_t* y, std::size_t n, std::size_t first, const Predictor& pr) {
    const Dot dot = kDots[static_cast<std::size_t>(pr.order)];
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; i += 2) { // half the frames tell well enough
        const std::uint32_t u =
            zigzag(static_cast<std::int32_t>(y[i] - predict(y + i, first + i, pr.order, dot, pr.q, pr.shift)));
        // The bit length of u + 1: 0 costs 1, 6 costs 3 and 7 costs 4. Adding one also keeps the
        // argument of clzll from being zero, for which it is undefined.
        sum += 64 - static_cast<std::uint64_t>(__builtin_clzll(std::uint64_t{u} + 1));
    }
    return sum;
}

} // namespace

std::uint64_t lossless_frames_bound(std::size_t size, int channels) {
    if (channels < 1) return 0;
    // A coded channel takes at least three bytes per block, so assuming two never rules out a
    // genuine record. 100 bytes of 8 channels give 100 / 16 = 6 blocks, or 24576 frames.
    const std::uint64_t by_bytes =
        std::uint64_t{size} / (2 * static_cast<std::uint64_t>(channels)) * kLosslessBlockFrames;
    return std::min(by_bytes, kMaxLosslessRecordSamples / static_cast<std::uint64_t>(channels));
}

Bytes LosslessEncoder::encode(const std::int16_t* samples, std::uint32_t frames, int channels) {
    Bytes out;
    const auto C = static_cast<std::size_t>(channels);
    const std::size_t H = kMaxLosslessOrder;
    for (std::size_t start = 0; start < frames; start += kLosslessBlockFrames) {
        const std::size_t n = std::min<std::size_t>(kLosslessBlockFrames, frames - start);
        // Predictors reach back across the block boundary, but not before the record's first
        // frame.
        const std::size_t hist = std::min(start, H);
        // True only while u_prev_ holds the residuals of the channel just before in this block.
        // The decoder must set and clear it at the same points.
        bool prev_coded = false;
        for (std::size_t c = 0; c < C; ++c) {
            const std::int16_t* col = samples + c;
            const auto x = [&](std::size_t f) { return std::int32_t{col[f * C]}; };
            bool constant = true;
            // A block of a single frame counts as constant too, so the code below has at least two
            // frames.
            for (std::size_t i = 1; i < n && constant; ++i) constant = x(start + i) == x(start);
            if (constant) {
                out.push_back(kConstant);
                put16(out, x(start));
                prev_coded = false;
                continue;
            }
            // The reference candidates: none, and sums of earlier channels.
            std::vector<Reference> candidates(1);
            {
                const Reference best = cheapest_reference(c, [&](const Reference& r) {
                    return roughness(n, [&](std::size_t i) {
                        const std::int16_t* frame = samples + (start + i) * C;
                        return frame[c] - reference_value(r, frame);
                    });
                });
                if (!best.none()) candidates.push_back(best);
            }
            Bytes best_bytes;
            for (const Reference& ref : candidates) {
                y_.resize(hist + n);
                // The history is put under the same reference as the block, since the predictor
                // would otherwise see a jump at the boundary.
                for (std::size_t i = 0; i < hist + n; ++i) {
                    const std::int16_t* frame = samples + (start - hist + i) * C;
                    y_[i] = frame[c] - reference_value(ref, frame);
                }
                const std::int32_t* y = y_.data() + hist;
                Predictor pr;
                std::uint64_t pr_cost = std::numeric_limits<std::uint64_t>::max();
                for (const Predictor& candidate : predictors(y, n)) {
                    // A coefficient takes 16 bits, but residual_cost() sees only half of the
                    // frames, so 8 per coefficient weighs the two alike.
                    const std::uint64_t cost =
                        residual_cost(y, n, start, candidate) + 8 * static_cast<std::uint64_t>(candidate.order);
                    if (cost < pr_cost) pr_cost = cost, pr = candidate;
                }
                u_.resize(n);
                std::uint64_t sum = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::int64_t e = y[i] - predict(y + i, start + i, pr.order,
                                                          kDots[static_cast<std::size_t>(pr.order)], pr.q, pr.shift);
                    u_[i] = zigzag(static_cast<std::int32_t>(e));
                    sum += u_[i];
                }
                // Becomes the largest k0 up to 24 with n * 2^k0 no greater than the sum: for 4096
                // frames and a sum of 40960 it is 3, as 32768 fits and 65536 does not.
                unsigned k0 = 0;
                while (k0 < 24 && (std::uint64_t{n} << (k0 + 1)) <= sum) ++k0;
                trial_.clear();
                trial_.push_back(kPredicted);
                trial_.push_back(ref.a), trial_.push_back(ref.b);
                trial_.push_back(static_cast<std::uint8_t>(ref.wa)),
                    trial_.push_back(static_cast<std::uint8_t>(ref.wb));
                trial_.push_back(static_cast<std::uint8_t>(pr.order)),
                    trial_.push_back(static_cast<std::uint8_t>(pr.shift));
                for (int j = 0; j < pr.order; ++j) put16(trial_, pr.q[j]);
                const std::size_t header_size = trial_.size(); // the fields both residual codings share
                trial_.push_back(static_cast<std::uint8_t>(k0));
                const Contexts ctx(prev_coded ? u_prev_.data() : nullptr, n);
                RiceContext state[kContexts] = {RiceContext(k0), RiceContext(k0), RiceContext(k0)};
                BitWriter bits(trial_);
                for (std::size_t i = 0; i < n; ++i) {
                    // The value is coded with the k known before it and added afterwards, because
                    // the decoder has to know k before it can read the value.
                    RiceContext& s = state[ctx.of(i)];
                    bits.rice(u_[i], s.k());
                    s.add(u_[i]);
                }
                bits.align();
                // Residuals of about a bit or less (a derived lead's
                // rounding) are range coded instead where that is smaller.
                if (sum < 4 * std::uint64_t{n}) {
                    Bytes& rc_bytes = range_trial_;
                    // Copies the shared fields alone, without k0 and the Rice bits, then changes
                    // the kind.
                    rc_bytes.assign(trial_.begin(),
                                    trial_.end() - static_cast<std::ptrdiff_t>(trial_.size() - header_size));
                    rc_bytes[0] = kRangeCoded;
                    const std::size_t length_at = rc_bytes.size();
                    // Room for the length, known only after finish(). It is filled in below, low
                    // byte first, and does not count its own four bytes.
                    rc_bytes.resize(length_at + 4);
                    ResidualModel model;
                    RangeEncoder rc(rc_bytes);
                    for (std::size_t i = 0; i < n; ++i) {
                        const std::int16_t* frame = samples + (start + i) * C;
                        // The parity comes from earlier channels of the same frame, which the
                        // decoder already has at this point.
                        model.put(rc, ResidualModel::context(parity_of(ref, frame), i ? u_[i - 1] : 0), u_[i]);
                    }
                    rc.finish();
                    const auto length = static_cast<std::uint32_t>(rc_bytes.size() - length_at - 4);
                    for (int b = 0; b < 4; ++b)
                        rc_bytes[length_at + static_cast<std::size_t>(b)] =
                            static_cast<std::uint8_t>(length >> (8 * b));
                    if (rc_bytes.size() < trial_.size()) trial_.swap(rc_bytes);
                }
                if (best_bytes.empty() || trial_.size() < best_bytes.size()) {
                    best_bytes.swap(trial_);
                    // These must belong to the kept bytes: they become the next channel's
                    // contexts, and the decoder will derive them from those bytes.
                    kept_u_.swap(u_); // the residuals of the kept coding
                }
            }
            // Plain samples take 1 + 2n bytes, 8193 for a full block, so a predicted form is used
            // only if it is smaller.
            if (best_bytes.size() >= 1 + 2 * n) {
                out.push_back(kVerbatim);
                for (std::size_t i = 0; i < n; ++i) put16(out, x(start + i));
                prev_coded = false;
            } else {
                out.insert(out.end(), best_bytes.begin(), best_bytes.end());
                u_prev_.swap(kept_u_);
                prev_coded = true;
            }
        }
    }
    return out;
}

std::string LosslessDecoder::decode(const std::uint8_t* coded, std::size_t size, std::uint32_t frames, int channels,
                                    std::vector<std::int16_t>& out) {
    if (channels < 1) return "no channels";
    // Checked before the output is allocated, so a wrong frame count can't ask for more memory
    // than the limit.
    if (frames > lossless_frames_bound(size, channels) ||
        std::uint64_t{frames} * static_cast<std::uint64_t>(channels) > kMaxLosslessRecordSamples) {
        return std::to_string(frames) + " frames cannot be held in " + std::to_string(size) + " bytes";
    }
    const auto C = static_cast<std::size_t>(channels);
    out.assign(std::size_t{frames} * C, 0);
    channel_bytes_.assign(C, 0);
    const std::uint8_t* p = coded;
    const std::uint8_t* const end = coded + size;
    const std::size_t H = kMaxLosslessOrder;
    std::size_t block = 0;
    for (std::size_t start = 0; start < frames; start += kLosslessBlockFrames, ++block) {
        const std::size_t n = std::min<std::size_t>(kLosslessBlockFrames, frames - start);
        const std::size_t hist = std::min(start, H);
        bool prev_coded = false;
        for (std::size_t c = 0; c < C; ++c) {
            const auto fail = [&](const std::string& what) {
                return "lossless block " + std::to_string(block + 1) + ", channel " + std::to_string(c + 1) + ": " +
                       what;
            };
            // get16 and the direct reads of p check nothing themselves, so each needs a preceding
            // need().
            const auto need = [&](std::size_t k) { return static_cast<std::size_t>(end - p) >= k; };
            const auto get16 = [&]() {
                const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
                p += 2;
                return v;
            };
            std::int16_t* col = out.data() + c;
            const std::uint8_t* const channel_start = p;
            // Runs once a channel of a block has been read, on each successful path.
            const auto counted = [&] { channel_bytes_[c] += static_cast<std::uint64_t>(p - channel_start); };
            if (!need(1)) return fail("data end early");
            const std::uint8_t kind = *p++;
            if (kind == kConstant) {
                if (!need(2)) return fail("data end early");
                const std::int16_t v = get16();
                for (std::size_t i = 0; i < n; ++i) col[(start + i) * C] = v;
                prev_coded = false;
                counted();
                continue;
            }
            if (kind == kVerbatim) {
                if (!need(2 * n)) return fail("data end early");
                for (std::size_t i = 0; i < n; ++i) col[(start + i) * C] = get16();
                prev_coded = false;
                counted();
                continue;
            }
            if (kind != kPredicted && kind != kRangeCoded) return fail("unknown kind " + std::to_string(kind));
            // Six bytes of reference, order and shift, and at least one after them.
            if (!need(7)) return fail("data end early");
            Reference ref;
            ref.a = p[0], ref.b = p[1];
            ref.wa = static_cast<std::int8_t>(p[2]), ref.wb = static_cast<std::int8_t>(p[3]);
            const int order = p[4];
            const unsigned shift = p[5];
            p += 6;
            // Admits earlier channels only: their samples of this frame are already in out, and
            // the indices stay inside the frame.
            if (!ref.fits(c)) return fail("bad reference");
            // Must come before q is filled and kDots is indexed, as both are sized by the largest
            // order.
            if (order > kMaxLosslessOrder) return fail("predictor of order " + std::to_string(order));
            if (shift > kMaxShift) return fail("predictor shift " + std::to_string(shift));
            if (!need(2 * static_cast<std::size_t>(order) + 1)) return fail("data end early");
            std::int16_t q[kMaxLosslessOrder];
            for (int j = 0; j < order; ++j) q[j] = get16();
            unsigned k0 = 0;
            const std::uint8_t* range_end = nullptr; // the range-coded bytes' end
            if (kind == kPredicted) {
                k0 = *p++;
                if (k0 > 24) return fail("bad Rice parameter");
            } else {
                if (!need(4)) return fail("data end early");
                const std::uint32_t length =
                    p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
                p += 4;
                if (!need(length)) return fail("data end early");
                range_end = p + length;
            }
            // The history: the frames before the block, under this reference.
            y_.resize(hist + n);
            // Rebuilt from the decoded samples for each block, since the reference may differ from
            // the one this channel had in the block before.
            for (std::size_t i = 0; i < hist; ++i) {
                const std::int16_t* frame = out.data() + (start - hist + i) * C;
                y_[i] = frame[c] - reference_value(ref, frame);
            }
            std::int32_t* y = y_.data() + hist;
            const Contexts ctx(prev_coded ? u_prev_.data() : nullptr, n);
            RiceContext state[kContexts] = {RiceContext(k0), RiceContext(k0), RiceContext(k0)};
            u_.resize(n);
            const Dot dot = kDots[static_cast<std::size_t>(order)];
            if (kind == kRangeCoded) {
                RangeDecoder rc(p, range_end);
                ResidualModel model;
                for (std::size_t i = 0; i < n; ++i) {
                    std::int16_t* frame = out.data() + (start + i) * C;
                    const std::uint32_t u =
                        model.get(rc, ResidualModel::context(parity_of(ref, frame), i ? u_[i - 1] : 0));
                    u_[i] = u;
                    const std::int64_t v = std::int64_t{unzigzag(u)} + predict(y + i, start + i, order, dot, q, shift);
                    const std::int64_t sample = v + reference_value(ref, frame);
                    if (rc.overran()) return fail("data end early");
                    if (sample < -32768 || sample > 32767) return fail("a sample out of the 16-bit range");
                    // Narrowing is harmless here: the sample has passed the 16-bit check and the
                    // reference is bounded by its weights, so v is small. Later predictions read
                    // y[i].
                    y[i] = static_cast<std::int32_t>(v);
                    frame[c] = static_cast<std::int16_t>(sample);
                }
                // The stored length, not the range decoder's position, says where the next channel
                // starts.
                p = range_end;
                counted();
                u_prev_.swap(u_);
                prev_coded = true;
                continue;
            }
            BitReader bits(p, end);
            for (std::size_t i = 0; i < n; ++i) {
                RiceContext& s = state[ctx.of(i)];
                // Takes k before add(), in step with the encoder.
                const std::uint32_t u = bits.rice(s.k());
                s.add(u);
                u_[i] = u;
                const std::int64_t v = std::int64_t{unzigzag(u)} + predict(y + i, start + i, order, dot, q, shift);
                std::int16_t* frame = out.data() + (start + i) * C;
                const std::int64_t sample = v + reference_value(ref, frame);
                if (bits.failed()) return fail("data end early");
                if (sample < -32768 || sample > 32767) return fail("a sample out of the 16-bit range");
                y[i] = static_cast<std::int32_t>(v);
                frame[c] = static_cast<std::int16_t>(sample);
            }
            p = bits.align();
            counted();
            // Hands the residuals to the next channel by swapping buffers; u_ is overwritten
            // there.
            u_prev_.swap(u_);
            prev_coded = true;
        }
    }
    // A record must be used up exactly, so one of zero frames must also have zero bytes.
    if (p != end) return std::to_string(end - p) + " bytes after the last block";
    return "";
}

} // namespace ecgtool
