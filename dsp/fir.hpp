// Low-pass FIR design and FIR filtering, our own implementation of the
// operations that the filters are built on.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/aligned.hpp"
#include "dsp/dot.hpp"

namespace ecgdsp {

enum : int { kStatusOk = 0, kStatusBadArgument = -1 };
enum : int { kWindowHamming = 2 };

// Windowed-sinc low-pass of taps_len taps with normalised cut-off rfreq
// (cycles per sample): h[n] = 2fc sinc(2fc (n - (N-1)/2)) w[n], window type
// 2 being the Hamming window 0.54 - 0.46 cos(2 pi n / (N-1)); do_normal != 0
// scales the taps to a DC gain of 1. One tap is the single tap 1. Returns a
// non-zero status and leaves taps untouched when it cannot design: rfreq
// outside (0, 0.5], taps_len below 1, another window type.
int design_lowpass(double rfreq, double* taps, int taps_len, int win_type, int do_normal);

// One FIR filter: its taps and its history of input samples. A default
// constructed filter is not set up and passes samples through unchanged.
//
// The history is a linear buffer with the newest samples contiguous in time
// order, so that a window needs no modulo; it is moved back to the front once
// full. It is kept four times, copy s shifted by s samples and every copy on a
// vector boundary, so that the block kernel reads any four consecutive
// samples with an aligned load (see lanes_at). The taps are kept reversed and
// padded in front with zeros to a multiple of the dot product's lanes, so
// that every window is whole vectors. Every output is the dot product of
// dsp/dot.hpp over such a window, whether it comes from step or from run.
class FirState {
public:
    // Sets up with a copy of the tap_count taps and a zero history (history,
    // when non-null, gives tap_count - 1 initial values, oldest first), after
    // releasing what was held before. A tap count below 1 leaves the filter
    // not set up and returns a non-zero status.
    int set_up(const double* taps, int tap_count, const double* history);

    // Releases the taps and the history; the filter is then not set up.
    void release() { *this = FirState{}; }

    // The set-up marker: non-zero once set_up succeeded.
    bool is_set_up() const { return setup_ != 0; }
    int tap_count() const { return tap_count_; }
    // The taps as a window weighs them: zeros that pad to a multiple of the
    // dot product's lanes, then the taps reversed (the last weighs the
    // newest sample).
    const std::vector<double>& window_taps() const { return taps_; }
    // The taps in the order they were given (tap 0 weighs the newest sample).
    std::vector<double> taps() const;
    // Samples taken into the history since set-up.
    std::int64_t samples_taken() const { return taken_; }

    // Filters one sample; the history carries over from call to call. Raises
    // OverflowError or InvalidOperationError where the dot product would
    // overflow or form an invalid operation.
    double step(double x);

    // The block form over any source and sink: src(i) gives input i (a
    // double), sink(i, y) receives output i, in order; bit for bit the
    // outputs of n calls of step. A source may also give a run of inputs at
    // once (src.fill(out, from, count)), and a sink may take four outputs
    // as one vector (sink(i, v) with a kernel::v4d), which the block kernel
    // then uses, and may have work of its own (sink.idle()) that the block
    // kernel calls between its passes over the taps. Inputs are taken into the history a run at
    // a time before their outputs are delivered, so the sink may overwrite
    // the source's storage for inputs already delivered. The kernels are
    // inlined into the caller: call it inside on_code_path
    // (dsp/code_path.hpp) to have them compiled for the process's path.
    template <typename Source, typename Sink>
    void run(int n, Source src, Sink sink);
    // The same for a source known to give no input beyond input_bound in
    // magnitude, which spares the per-input test where the bound is safe.
    template <typename Source, typename Sink>
    void run(int n, Source src, Sink sink, double input_bound);

    // The same outputs, one pass over the taps per output, each computed
    // just before it is delivered: for sinks with a long dependency chain of
    // their own (a recursive stage), whose latency the next output's
    // independent work then overlaps, where blocks of outputs would wait.
    template <typename Source, typename Sink>
    void run_interleaved(int n, Source src, Sink sink, double input_bound = HUGE_VAL);

    // Four filters of the same taps side by side, one filter per vector
    // lane: src(i) gives input i of the four filters as a kernel::v4d (none
    // beyond input_bound in magnitude), sink(i, v) receives the four outputs i as a
    // kernel::v4d, in order; each lane bit for bit the outputs of n calls of
    // step of its filter. Only for filters set up alike with the same
    // samples taken, no huge or non-finite value in their windows, inputs
    // that cannot overflow, and windows short enough for the kernel's
    // working storage: otherwise nothing happens and the result is false.
    // between() is called between the kernel's passes over the taps (see
    // kernel::dot_block), for a caller's chain of dependent work. Inlined
    // like run (dsp/fir_lanes.hpp).
    template <typename Source, typename Sink, typename Between>
    static bool run_side_by_side(FirState* const (&firs)[4], int n, Source src, Sink sink,
                                 double input_bound, Between between);

    // A bound on |output| for inputs of magnitude up to input_bound while
    // the history holds no huge or non-finite value; infinity where such a
    // value is in the window or inputs that large could overflow (then the
    // outputs come from the checked dot product). A filter that is not set
    // up gives input_bound.
    double output_bound(double input_bound) const;

private:
    friend class FirGroup;  // keeps an interleaved copy of eight filters' histories (dsp/fir_group.hpp)
    static constexpr int kShifts = 4;  // samples of a vector
    bool tame(double x) const { return x <= safe_input_ && x >= -safe_input_; }  // false for NaN
    // Copy s holds the sample at index p at p - s.
    double* copy(int s) { return buffer_.data() + static_cast<std::ptrdiff_t>(s) * stride_; }
    double* window_of(int pos) { return copy(0) + (pos - (window_ - 1)); }
    // For the window starting at index first: lane l's samples first + l +
    // 8g + 4j, j = 0, 1, ..., as four consecutive values at the returned
    // pointer + 8g + 4j, each load aligned.
    const double* lanes_at(int first, int l) {
        const int a = first + l;
        return copy(a & (kShifts - 1)) + (a & ~(kShifts - 1));
    }
    // Brings the shifted copies up to date with copy 0 below index end. They
    // are filled only for block runs, which read them; per-sample calls and
    // interleaved runs read copy 0 alone.
    void shift_copies(int end);
    void take(int n);  // n new samples from pos_ on are in the history
    template <bool kBlocked, typename Source, typename Sink>
    void run_with(int n, Source& src, Sink& sink, double input_bound);
    template <bool kBlocked, typename Sink>
    void run_tame(int at, int n, Sink& sink);

    int setup_ = 0;
    int tap_count_ = 0;
    int window_ = 0;        // tap_count_ rounded up to a multiple of kDotLanes
    int pos_ = 0;           // index of the next sample in the history
    int span_ = 0;          // samples of the history before it is moved to the front
    int stride_ = 0;        // span_ rounded up to a multiple of kShifts: one copy
    int shifted_ = 0;       // the shifted copies hold copy 0's indices below this one (<= pos_)
    int wild_left_ = 0;      // samples for which a huge or non-finite value stays in the window
    double safe_input_ = 0;  // inputs up to this magnitude cannot overflow the dot product
    double tap_sum_ = 0;     // sum of |tap|
    std::int64_t taken_ = 0;
    std::uint32_t serial_ = 0;  // names the set-up (0 never; a copy keeps it): FirGroup tells set-ups apart by it
    std::vector<double> taps_;    // window_ values: zeros, then the taps newest-last
    // kShifts copies of stride_ samples: window_ - 1 samples of history,
    // then room for new ones.
    std::vector<double, AlignedAllocator<double>> buffer_;
};

// n samples through FirState::run, in and out possibly the same array.
void fir_block(FirState* state, const double* in, double* out, int n);

} // namespace ecgdsp

#include "dsp/fir_run.hpp"
#include "dsp/fir_lanes.hpp"
