#include "filter/stream_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/checked_math.hpp"
#include "dsp/code_path.hpp"
#include "dsp/fir.hpp"
#include "dsp/sample.hpp"
#include "filter/baseline_lanes.hpp"
#include "filter/baseline_stage.hpp"
#include "filter/filter_bank.hpp"

// The vector helpers are inlined; no vector crosses a file boundary, so the
// ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ecgdsp {

namespace {

// Whole frames of ch channels that lie inside a block of len samples.
int frames_in(int len, int ch) { return len > 0 ? len / ch : 0; }

int wrapping_negate(int v) { return static_cast<int>(0u - static_cast<std::uint32_t>(v)); }

int wrapping_add(int v, int n) {
    return static_cast<int>(static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(n));
}

// Brings every FIR state up to date with what its group took, before the
// states are run one by one.
void catch_up(FilterBankState& fb) {
    if (!fb.fir_groups) return;
    for (int g = 0; g < fb.channel_count / FirGroup::kFilters; ++g)
        fb.fir_groups[g].catch_up(&fb.fir_states[g * FirGroup::kFilters]);
}

// Runs the first frames of the block through the FIR states, frame by
// frame; the results are discarded. Only frames inside the block are taken.
void prime(FilterBankState& fb, int ch, const short* ecg, int len, int count) {
    if (ch <= 0 || ecg == nullptr) return;
    catch_up(fb);
    const int frames = std::min(count / ch, frames_in(len, ch));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < ch; ++c) fb.fir_states[c].step(static_cast<double>(ecg[i * ch + c]));
}

using CheckedStage = BaselineStage<CheckedArithmetic>;

CheckedStage stage_of(const FilterBankState& fb, int c) {
    return CheckedStage(fb.zero_levels[c], fb.hp_divisor, fb.baseline[c], fb.delta[c]);
}

// The update of channel c in the bank: a failing division leaves the new D
// and the old B there.
void update(FilterBankState& fb, int c, CheckedStage& stage, double w) {
    struct WriteBack {
        FilterBankState& fb;
        int c;
        const CheckedStage& stage;
        ~WriteBack() {
            fb.delta[c] = stage.delta();
            fb.baseline[c] = stage.baseline();
        }
    } write_back{fb, c, stage};
    stage.update(w);
}

// The host's ring buffers and their counters.
struct Ring {
    short* raw;
    short* filt;
    int* filled;
    int* pos;
    int* total;
    int len;

    // Before a sample's first write: an index at or beyond the end wraps.
    int slot() const {
        if (*pos >= len) *pos = 0;
        return *pos;
    }
    // After the writes of n samples at the slots from slot() on.
    void advance(int n) const {
        const std::int64_t end = static_cast<std::int64_t>(*pos) + n;
        *pos = end < len ? static_cast<int>(end) : len > 0 ? static_cast<int>(end - len) : 0;
        *total = wrapping_add(*total, n);
        if (*filled < len) *filled = static_cast<int>(std::min<std::int64_t>(len, *filled + std::int64_t{n}));
    }
};

// What the stages do with one sample. A non-zero mode runs both stages and
// writes the result into both buffers; otherwise the raw buffer gets the
// input and the filtered one what the switched-on stages make of it.
struct Stages {
    bool full, lp, hp;
};

// Checked processing, sample by sample in the block's order: any step may
// fail, and the failure leaves exactly the writes made before it.
void process_checked(FilterBankState& fb, const short* ecg, int frames, Stages st, const Ring& ring) {
    const int ch = fb.channel_count;
    for (int i = 0; i < frames; ++i) {
        const short* frame = ecg + i * ch;
        for (int c = 0; c < ch; ++c) {
            const double x = frame[c];
            const double z = fb.zero_levels[c];
            CheckedStage stage = stage_of(fb, c);
            auto low_pass = [&] { return checked::add(fb.fir_states[c].step(checked::sub(x, z)), z); };
            if (st.full) {
                const double w = stage.output(low_pass());
                const int p = ring.slot();
                const short s = to_sample(w);
                ring.raw[p] = s;
                ring.filt[p] = s;
                update(fb, c, stage, w);
            } else {
                const int p = ring.slot();
                ring.raw[p] = to_sample(x);
                const double v = st.lp ? low_pass() : x;
                if (st.hp) {
                    const double w = stage.output(v);
                    ring.filt[p] = to_sample(w);
                    update(fb, c, stage, w);
                } else {
                    ring.filt[p] = to_sample(v);
                }
            }
            ring.advance(1);
        }
    }
}

// True when no step of the processing can fail during this call: zero levels
// of moderate size, FIR states that cannot overflow (whose outputs stay
// within what the baseline stage's bound allows) and a baseline stage for
// which baseline_is_exact holds.
bool processing_is_exact(FilterBankState& fb, Stages st) {
    for (int c = 0; c < fb.channel_count; ++c) {
        const double z = std::fabs(fb.zero_levels[c]);
        if (!(z <= kExactZeroBound)) return false;
        const double bound = st.lp ? fb.fir_states[c].output_bound(kSampleBound + z) + z : kSampleBound;
        if (!(bound <= kExactInputBound)) return false;
        if (st.hp && !baseline_is_exact(fb.zero_levels[c], fb.hp_divisor, fb.baseline[c],
                                        Feedback::kOutput, bound))
            return false;
    }
    return true;
}

// Whether the unchecked processing may run channel after channel: the block
// fits into the ring from its slot on, and it is no part of either buffer.
bool channel_by_channel(const short* ecg, int n, const Ring& ring) {
    if (ring.len <= 0 || n > ring.len || *ring.pos < 0) return false;
    auto apart = [&](const short* buf) {
        const auto b = reinterpret_cast<std::uintptr_t>(buf);
        const auto e = reinterpret_cast<std::uintptr_t>(ecg);
        return e + sizeof(short) * static_cast<unsigned>(n) <= b ||
               b + sizeof(short) * static_cast<unsigned>(ring.len) <= e;
    };
    return apart(ring.raw) && apart(ring.filt);
}

// The unchecked processing without a baseline stage, each channel's
// samples through its FIR's block form (kLP) or unchanged into the filtered
// buffer: for calls where processing_is_exact and channel_by_channel hold,
// the results of the checked processing bit for bit.
template <bool kLP>
void process_unchecked(FilterBankState& fb, const short* ecg, int frames, const Ring& ring) {
    const int ch = fb.channel_count;
    const int first = ring.slot();
    const int len = ring.len;
    for (int c = 0; c < ch; ++c) {
        const double z = fb.zero_levels[c];
        auto input = [&](int i) { return static_cast<double>(ecg[i * ch + c]); };
        auto sink = [&](int i, double y) {
            int p = first + i * ch + c;
            if (p >= len) p -= len;
            ring.raw[p] = ecg[i * ch + c];
            ring.filt[p] = to_sample(kLP ? y + z : y);
        };
        if (kLP)
            fb.fir_states[c].run(
                frames, [&](int i) { return input(i) - z; }, sink, kSampleBound + std::fabs(z));
        else
            for (int i = 0; i < frames; ++i) sink(i, input(i));
    }
    ring.advance(frames * ch);
}

// The FIRs of a group's m frames from in (frames of ch samples), eight
// channels side by side, their outputs into lanes frame by frame; ready
// counts the frames whose outputs are there, and between() runs before each
// of the kernel's passes over the taps. False, and nothing done, where the
// group cannot take the frames.
template <typename Between>
bool run_group(FirGroup& group, FirState* firs, const double* zero, const short* in, int ch, int m,
               double* lanes, int& ready, Between& between) {
    using v4d = kernel::v4d;
    using v4i = BaselineLanes::v4i;
    double bound = 0;
    for (int q = 0; q < FirGroup::kFilters; ++q) bound = std::max(bound, kSampleBound + std::fabs(zero[q]));
    const v4d z0 = kernel::load(zero), z1 = kernel::load(zero + 4);
    auto inputs = [&](int i, double* v) {
        const short* s = in + static_cast<std::ptrdiff_t>(i) * ch;
        const v4i a = {s[0], s[1], s[2], s[3]}, b = {s[4], s[5], s[6], s[7]};
        const v4d x0 = __builtin_convertvector(a, v4d) - z0, x1 = __builtin_convertvector(b, v4d) - z1;
        std::memcpy(v, &x0, sizeof x0);
        std::memcpy(v + 4, &x1, sizeof x1);
    };
    if (!group.take(firs, m, inputs, bound)) return false;
    auto outputs = [lanes](int at, const v4d& y) { std::memcpy(lanes + at, &y, sizeof y); };
    int i = 0;
    for (; i + 6 <= m; i += 6, ready = i) group.block<6>(i, outputs, between);
    for (; i + 4 <= m; i += 4, ready = i) group.block<4>(i, outputs, between);
    for (; i + 2 <= m; i += 2, ready = i) group.block<2>(i, outputs, between);
    for (; i < m; ++i, ready = i) group.block<1>(i, outputs, between);
    return true;
}

// The unchecked processing with a baseline stage, eight channels side by
// side: the samples of a round through the FIRs (a group's eight side by
// side, else four side by side, or each through its block form; a group
// that cannot take the round first brings its FIR states up to date) into
// the channels' lanes, then the stages over the round's frames, each lane
// doing its channel's operations of the checked processing in the same
// order: for calls where processing_is_exact and channel_by_channel hold,
// its results bit for bit.
template <bool kFull, bool kLP, typename Path>
void process_grouped(Path path, FilterBankState& fb, const short* ecg, int frames, const Ring& ring) {
    using v4d = kernel::v4d;
    constexpr int kLanes = BaselineLanes::kLanes;
    constexpr int kRound = 2 * kernel::kBlock;
    const int ch = fb.channel_count;
    const int first = ring.slot();
    const int len = ring.len;
    alignas(32) double lanes[kRound * kLanes];
    for (int c0 = 0; c0 < ch; c0 += kLanes) {
        const int n = std::min(kLanes, ch - c0);
        if (n < kLanes) std::fill(lanes, lanes + kRound * kLanes, 0.0);  // lanes without a channel stay zero
        BaselineLanes stages(n, &fb.zero_levels[c0], &fb.baseline[c0], &fb.delta[c0], fb.hp_divisor);
        FirGroup* const group = kLP && n == kLanes && fb.fir_groups ? &fb.fir_groups[c0 / kLanes] : nullptr;
        for (int f0 = 0; f0 < frames; f0 += kRound) {
            const int m = std::min(kRound, frames - f0);
            const short* in = ecg + static_cast<std::ptrdiff_t>(f0) * ch + c0;
            // The stages of frame i, once its outputs are in the lanes.
            auto stage_frame = [&](int i) {
                BaselineLanes::v4i s[BaselineLanes::kVectors];
                #pragma GCC unroll 2
                for (int h = 0; h < BaselineLanes::kVectors; ++h) {
                    const v4d y = kernel::load(lanes + i * kLanes + 4 * h);
                    const v4d w = stages.output(h, kLP ? y + stages.zero(h) : y);
                    s[h] = BaselineLanes::samples(BaselineLanes::clamped(path, w));
                    stages.update(h, w);
                }
                int p = first + (f0 + i) * ch + c0;
                if (p >= len) p -= len;
                if (n == kLanes && p + kLanes <= len) {
                    // The usual case: the group's samples of the frame lie
                    // side by side in each buffer.
                    BaselineLanes::store_frame(s, ring.filt + p);
                    std::memcpy(ring.raw + p, kFull ? ring.filt + p : in + i * ch, sizeof(short) * kLanes);
                    return;
                }
                for (int q = 0; q < n; ++q, ++p) {
                    if (p == len) p = 0;
                    const auto sample = static_cast<short>(s[q / 4][q % 4]);
                    ring.raw[p] = kFull ? sample : in[i * ch + q];
                    ring.filt[p] = sample;
                }
            };
            int staged = 0, ready = 0;  // frames done, frames whose outputs are all in the lanes
            auto between = [&] {
                if (staged < ready) stage_frame(staged++);
            };
            if constexpr (kLP) {
                if (group &&
                    run_group(*group, &fb.fir_states[c0], &fb.zero_levels[c0], in, ch, m, lanes, ready, between)) {
                    while (staged < m) stage_frame(staged++);
                    continue;
                }
                if (group) group->catch_up(&fb.fir_states[c0]);
            }
            for (int q0 = 0; q0 < n; q0 += 4) {
                const bool last = q0 + 4 >= n;
                // Four channels' FIRs side by side where they can, else one
                // after the other. The stages of the frames that the last
                // four's kernel has finished run between its passes over the
                // taps, so that their chain overlaps its work.
                if (kLP && q0 + 4 <= n) {
                    FirState* const firs[4] = {&fb.fir_states[c0 + q0], &fb.fir_states[c0 + q0 + 1],
                                               &fb.fir_states[c0 + q0 + 2], &fb.fir_states[c0 + q0 + 3]};
                    double bound = 0;
                    for (int q = q0; q < q0 + 4; ++q)
                        bound = std::max(bound, kSampleBound + std::fabs(fb.zero_levels[c0 + q]));
                    const v4d z = {fb.zero_levels[c0 + q0], fb.zero_levels[c0 + q0 + 1],
                                   fb.zero_levels[c0 + q0 + 2], fb.zero_levels[c0 + q0 + 3]};
                    auto inputs = [&](int i) {
                        const short* s = in + i * ch + q0;
                        const BaselineLanes::v4i v = {s[0], s[1], s[2], s[3]};
                        return __builtin_convertvector(v, v4d) - z;
                    };
                    auto outputs = [&](int i, const v4d& y) {
                        std::memcpy(lanes + i * kLanes + q0, &y, sizeof y);
                        if (last) ready = i + 1;
                    };
                    if (FirState::run_side_by_side(firs, m, inputs, outputs, bound, between)) continue;
                }
                for (int q = q0; q < std::min(n, q0 + 4); ++q) {
                    const double z = fb.zero_levels[c0 + q];
                    auto input = [&](int i) { return static_cast<double>(in[i * ch + q]); };
                    if (kLP)
                        fb.fir_states[c0 + q].run(
                            m, [&](int i) { return input(i) - z; }, LaneOutputs{lanes, q},
                            kSampleBound + std::fabs(z));
                    else
                        for (int i = 0; i < m; ++i) lanes[i * kLanes + q] = input(i);
                }
            }
            while (staged < m) stage_frame(staged++);
        }
        stages.save(&fb.baseline[c0], &fb.delta[c0]);
    }
    ring.advance(frames * ch);
}

void process(FilterBankState& fb, const short* ecg, int frames, int do_lp, int do_hp,
             const Ring& ring) {
    const bool full = fb.mode != 0;
    const Stages st{full, full || do_lp != 0, full || do_hp != 0};
    if (!processing_is_exact(fb, st) || !channel_by_channel(ecg, frames * fb.channel_count, ring)) {
        catch_up(fb);
        process_checked(fb, ecg, frames, st, ring);
        return;
    }
    // Only the grouped processing with a low-pass runs the FIR groups.
    if (!(st.lp && st.hp)) catch_up(fb);
    on_code_path_tagged([&](auto path) {
        if (full)
            process_grouped<true, true>(path, fb, ecg, frames, ring);
        else if (st.lp && st.hp)
            process_grouped<false, true>(path, fb, ecg, frames, ring);
        else if (st.lp)
            process_unchecked<true>(fb, ecg, frames, ring);
        else if (st.hp)
            process_grouped<false, false>(path, fb, ecg, frames, ring);
        else
            process_unchecked<false>(fb, ecg, frames, ring);
    });
}

} // namespace

int stream_block(FilterBankState& fb, int len, int do_lp, int do_hp, const short* ecg,
                 short** raw_buf, short** filt_buf, int* filled, int* pos, int* total, int buf_len,
                 MissingBufferReport report, void* context) {
    try {
        // After a set-up that failed part-way some arrays may be missing:
        // then there is no filter bank to run, as before any set-up.
        const bool bank = fb.fir_states && fb.zero_levels && fb.delta && fb.baseline;
        const int ch = bank ? fb.channel_count : 0;
        // The first call after a set-up primes the FIR states with the start
        // of its block; those frames are skipped, neither written nor counted.
        if (fb.prime_count < 0) {
            fb.prime_count = wrapping_negate(fb.prime_count);
            prime(fb, ch, ecg, len, fb.prime_count);
        }
        int skip = 0;
        if (ch > 0 && fb.prime_count > 0) skip = std::min(fb.prime_count / ch, frames_in(len, ch)) * ch;
        short* raw = *raw_buf;
        short* filt = *filt_buf;
        if (raw == nullptr || filt == nullptr || ecg == nullptr) {
            if (report) report(context);
        } else if (ch > 0) {
            const int frames = (len - skip) / ch;
            if (frames > 0)
                process(fb, ecg + skip, frames, do_lp, do_hp, Ring{raw, filt, filled, pos, total, buf_len});
        }
    } catch (...) {
        // Every failure stops the call silently; the request is kept.
        return 0;
    }
    // The request is cleared only by a call that got this far.
    fb.prime_count = 0;
    return 0;
}

} // namespace ecgdsp
