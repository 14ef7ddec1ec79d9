/*
 * Offers Python a filter that takes a signal block by block and keeps its state between calls. The
 * constructor checks the arguments and sets up either the diagnostic filters or the library's
 * bank, and that choice holds for the object's life. process feeds blocks, which must come in
 * signal order because each continues from the one before; with the diagnostic filters, finish
 * then hands out the frames still held back. A mutex lets one call at a time use the filter state.
 */
#include "stream_filter.hpp"

#include <algorithm>
#include <climits>
#include <mutex>

#include "arguments.hpp"
#include "diagnostic_filters.hpp"
#include "constructed_only.hpp"
#include "records/base/limits.hpp"
#include "filter/filter_bank.hpp"
#include "filter/stream_block.hpp"
#include "records/model/gaps.hpp"
#include "recording_object.hpp"

namespace ecgdsp::python {

namespace {

// Exactly one of two filters is in use: diagnostic_ when it holds a value, otherwise bank_.
// Methods test diagnostic_ first, because bank_ is not set up when the other was chosen.
class StreamFilter {
public:
    StreamFilter(const py::object& fs, const py::object& channels, const py::object& lp, const py::object& hp,
                 const py::object& fir, const py::object& zero, const py::object& mode, const py::object& preset,
                 const py::object& notch, const py::object& harmonics, const py::object& baseline) {
        rate_ = python::rate(fs, "fs");
        channels_ = static_cast<int>(whole(channels, "channels", 1, ecgtool::limits::kMaxChannels));
        const double lp_ = lowpass_cutoff(lp, "lp", rate_);
        // filter_record accepts 0 as a request to leave the low-pass out, so lowpass_cutoff lets
        // it through and it has to be refused here.
        if (!(lp_ > 0)) value_error("lp must be above 0 Hz: the stream filter always designs its low-pass");
        const double hp_ = baseline_cutoff(hp, "hp", rate_);
        const double seconds = fir_seconds(fir, "fir_seconds", rate_);
        baseline_ = baseline_stage(baseline, zero);
        // None becomes 0.0 so that the set-up still gets one level per channel, even where the
        // baseline stage is off.
        const std::vector<double> z = zero_levels(zero.is_none() ? py::object(py::float_(0.0)) : zero, "zero", channels_);
        const int mode_ = static_cast<int>(whole(mode, "mode", INT_MIN, INT_MAX));
        // A non-zero mode makes the bank ignore the switches of each call, so baseline=False could
        // not be honoured.
        if (mode_ != 0 && !baseline_) value_error("mode runs both stages always: not with baseline=False");
        // The false is the zero-phase setting: running a filter backward needs the end of the
        // signal, which a stream does not have yet.
        if (const auto d = diagnostic_setting(preset, notch, harmonics, false, lp_, hp_, baseline_, seconds, rate_)) {
            diagnostic_.emplace(channels_, rate_, *d, z.data());
            return;
        }
        // Released only after the last check, because the checks read Python objects and may
        // raise.
        py::gil_scoped_release released;
        set_up_filters(bank_, lp_, hp_, rate_, seconds, channels_, z.data(), mode_);
    }

    SampleArray process(const py::object& block, const py::object& lowpass_flag, const py::object& baseline_flag) {
        // baseline_ can only switch the stage off: a call cannot bring it back once the object was
        // built without it. The flag is still converted first, so a bad value is refused either
        // way.
        const bool lowpass = flag(lowpass_flag, "lowpass"), baseline = flag(baseline_flag, "baseline") && baseline_;
        const py::array in = samples(block_samples(block), "block", channels_);
        // Keeps contiguous samples alive for the whole call, since the filters read them through a
        // raw pointer without the GIL.
        const auto c = py::array_t<std::int16_t, py::array::c_style | py::array::forcecast>::ensure(in);
        if (diagnostic_) {
            std::vector<short> ready;
            {
                py::gil_scoped_release released;
                // Locked after the GIL is released, and so unlocked before it is taken again. In
                // the other order, a thread waiting here with the GIL would hold up the one that
                // needs it to finish.
                const std::lock_guard<std::mutex> lock(mutex_);
                diagnostic_->push(c.data(), static_cast<std::size_t>(c.shape(0)), ready);
            }
            // Early blocks may complete no frame because of the delay; the result then has shape
            // (0, channels).
            return frames_of(ready);
        }
        const int len = library_length(static_cast<std::size_t>(c.size()), "block");
        const std::int16_t* data = c.data();
        // Rings of the block's length, from slot 0: what a call writes lies
        // in order at their start.
        std::vector<short> raw(static_cast<std::size_t>(std::max(len, 1))), filt(raw.size());
        // Both counts are in samples over all channels. They are declared outside the locked block
        // because the comparison below needs the GIL back to raise.
        int written = 0, expected = 0;
        {
            py::gil_scoped_release released;
            const std::lock_guard<std::mutex> lock(mutex_);
            const int frames = len / channels_;
            int skip = 0;
            // A negative prime_count is the number of samples still owed to priming. With -800, 2
            // channels and a block of 1000 frames, skip is 400 and 1200 samples are expected; a
            // block of 300 frames is used up whole and 0 are expected. It is read under the lock
            // and before stream_block, which moves the bank on. Negating as unsigned avoids signed
            // overflow.
            if (bank_.prime_count < 0) skip = std::min(static_cast<int>(0u - static_cast<unsigned>(bank_.prime_count)) / channels_, frames);
            expected = (frames - skip) * channels_;
            // stream_block takes the address of each ring pointer, so it gets these local copies
            // while the vectors keep their own.
            short* raw_ptr = raw.data();
            short* filt_ptr = filt.data();
            int filled = 0, pos = 0, total = 0;
            stream_block(bank_, len, lowpass ? 1 : 0, baseline ? 1 : 0, data, &raw_ptr, &filt_ptr, &filled, &pos,
                         &total, static_cast<int>(raw.size()), nullptr, nullptr);
            written = total;
        }
        // A short count means the filter stopped inside the block. Raising here keeps the caller
        // from taking a truncated block for a complete one.
        if (written != expected) {
            PyErr_Format(PyExc_FloatingPointError,
                         "StreamFilter.process: the filter stopped after %d of %d samples (a floating-point "
                         "failure in the filter: check hp and the zero levels)",
                         written, expected);
            // Picks up the Python error that PyErr_Format has just set, so no other Python call
            // may come between the two.
            throw py::error_already_set();
        }
        // written equals expected here, a multiple of channels_, so the division into frames is
        // exact.
        SampleArray out({static_cast<py::ssize_t>(written / channels_), static_cast<py::ssize_t>(channels_)});
        std::copy(filt.begin(), filt.begin() + written, out.mutable_data());
        return out;
    }

    // The diagnostic filters' last frames; nothing for the library's.
    SampleArray finish() {
        std::vector<short> ready;
        if (diagnostic_) {
            // Taken with the GIL held, unlike in process. This cannot deadlock, because process
            // gives up the mutex before it asks for the GIL again.
            const std::lock_guard<std::mutex> lock(mutex_);
            diagnostic_->finish(ready);
        }
        return frames_of(ready);
    }
    int delay() const { return diagnostic_ ? diagnostic_->delay() : 0; }

    int rate() const { return rate_; }
    int channels() const { return channels_; }

private:
    // A block's samples: an array, or a Recording's samples where it has no
    // gaps. The bank cannot start anew after a gap and keep every frame in
    // its place, so a gap would reach the filtered samples.
    static py::object block_samples(const py::object& block) {
        // Anything but a Recording passes through unchanged, and samples() in process checks it.
        if (!py::isinstance<Recording>(block)) return block;
        const auto& rec = block.cast<const Recording&>();
        // Gives the place of the first gap as text for the message, or an empty text when there is
        // none. This runs before the filter is touched, so a refused block leaves the stream as it
        // was.
        const std::string gap = ecgtool::first_gap_text(
            rec.samples.data(), static_cast<std::size_t>(rec.samples.size()), rec.meta.channels, rec.meta.rate);
        if (!gap.empty()) {
            value_error("StreamFilter.process: recording '" + rec.meta.name + "' has gaps (the first at " + gap +
                        "), which a stream filter would take as samples; filter it with filter_record or "
                        "ecgtool stream, which start anew after each gap");
        }
        return rec.samples;
    }
    // Expects whole frames, since the size is divided by the channel count. An empty vector gives
    // shape (0, channels), which can still be joined to other blocks.
    SampleArray frames_of(const std::vector<short>& v) const {
        SampleArray out({static_cast<py::ssize_t>(v.size() / static_cast<std::size_t>(channels_)),
                         static_cast<py::ssize_t>(channels_)});
        std::copy(v.begin(), v.end(), out.mutable_data());
        return out;
    }
    std::optional<StreamingFilter> diagnostic_; // the diagnostic filters, when chosen
    // Carries the history from block to block, including how much priming is still owed, so it may
    // be used only under mutex_.
    FilterBankState bank_;
    // Set in the constructor and not changed afterwards, so rate() and channels() read them
    // without the lock.
    int rate_ = 0, channels_ = 0;
    bool baseline_ = true;  // False: no block runs the baseline stage
    std::mutex mutex_;  // one block at a time through the bank
};

} // namespace

} // namespace ecgdsp::python

ECGDSP_CONSTRUCTED_ONLY(ecgdsp::python::StreamFilter)

namespace ecgdsp::python {

void register_stream_filter(py::module_& m) {
    // The constructor's parameters all share one C++ type, so the names and defaults below are
    // tied to them by order alone; keep the two lists in step.
    py::class_<StreamFilter>(m, "StreamFilter", R"(A streaming filter bank of its own.

Filters acquired blocks as SetUpFilters and SetData do, with a bank that
belongs to this object alone: two instances never share state, and neither
touches the process-wide bank of the C functions. The first block after
construction primes the FIRs with its start (8 x taps samples, at most the
whole block); those frames are not returned.

Parameters
----------
fs : int
    Sampling rate in frames per second (1 .. 100000).
channels : int
    Channels of every block (1 .. 64).
lp : float
    Low-pass cut-off in Hz, above 0 and below ``fs / 2``.
hp : float
    Baseline (high-pass) cut-off in Hz, above 0 and below ``fs / 2``.
fir_seconds : float
    FIR length in seconds (the FIR gets an odd tap count).
zero : float or sequence of float
    Zero level (ADC units) of every channel, or one per channel.
mode : int
    Non-zero: both stages always run (``process``'s switches are ignored).
baseline : bool
    False: no block runs the baseline stage (low-pass only), as
    ``filter_record``'s (``zero=None``, deprecated, says the same).
preset, notch, harmonics
    As ``filter_record``'s: the diagnostic filters' linear-phase streaming
    form in place of SetData's. ``process`` then returns the frames that are
    ready, each ``delay`` frames after its input (no priming; its switches
    are not read), and ``finish`` the last ``delay`` frames.
)")
        .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&, const py::object&,
                      const py::object&, const py::object&, const py::object&, const py::object&, const py::object&,
                      const py::object&>(),
             py::arg("fs"), py::arg("channels"), py::arg("lp") = 40.0, py::arg("hp") = 0.5,
             py::arg("fir_seconds") = 0.2, py::arg("zero") = 0.0, py::arg("mode") = 0, py::arg("preset") = py::none(),
             py::arg("notch") = py::none(), py::arg("harmonics") = 1, py::arg("baseline") = true,
             "__init__(fs, channels, lp=40.0, hp=0.5, fir_seconds=0.2, zero=0.0, mode=0, preset=None, notch=None, "
             "harmonics=1, baseline=True)")
        .def("process", &StreamFilter::process, py::arg("block"), py::arg("lowpass") = true, py::arg("baseline") = true,
             R"(process(block, lowpass=True, baseline=True) -> numpy.ndarray

Filters one block; returns the frames SetData writes into the filtered ring.

Parameters
----------
block : numpy.ndarray or Recording
    ``int16`` samples of shape ``(frames, channels)``, any strides, or a
    Recording's samples. -32768 in an array is a value like any other; a
    Recording with gaps (``gaps``) is refused: ``filter_record`` and
    ``ecgtool stream`` filter each stretch between its gaps on its own.
lowpass, baseline : bool
    Whether the low-pass and the baseline stage run (mode 0).

Returns
-------
numpy.ndarray
    ``int16`` of shape ``(written, channels)``: every frame of the block,
    less the frames that the first block spends on priming. The GIL is
    released while the block is filtered; calls on one instance from
    several threads take turns.
)")
        .def("finish", &StreamFilter::finish,
             "finish() -> numpy.ndarray\n\nThe diagnostic filters' last ``delay`` frames (the input continued by "
             "its last frame); empty for the library's filters.")
        .def_property_readonly("delay", &StreamFilter::delay,
                               "Frames by which the diagnostic filters' output follows its input; 0 for the library's.")
        .def_property_readonly("fs", &StreamFilter::rate, "Sampling rate in frames per second.")
        .def_property_readonly("channels", &StreamFilter::channels, "Channels of every block.");
}

} // namespace ecgdsp::python
