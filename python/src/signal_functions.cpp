/*
 * Gives Python the low-pass design, the whole-recording filter and the two error measures.
 * filter_record settles where the sampling rate and zero levels come from, then filter_samples
 * prepares one contiguous result array and filters it in place by one of three routes: between
 * gaps, with the diagnostic filters, or through FIdAll. prd and prdn both draw on the sums of
 * error_sums. Python objects are checked and converted before the sample work starts, since parts
 * of that work run without the GIL.
 */
#include "signal_functions.hpp"

#include <cmath>

#include "arguments.hpp"
#include "diagnostic_filters.hpp"
#include "dsp/fir.hpp"
#include "ecgdsp/ecgdsp.h"
#include "records/base/limits.hpp"
#include "records/host/host.hpp"
#include "records/host/diagnostic_between_gaps.hpp"
#include "records/model/gaps.hpp"
#include "progress_relay.hpp"
#include "records/model/stats.hpp"
#include "recording_object.hpp"

namespace ecgdsp::python {

namespace {

py::array_t<double> lowpass_taps(const py::object& n_taps, const py::object& cutoff) {
    const int n = static_cast<int>(whole(n_taps, "n_taps", 1, static_cast<long long>(ecgtool::limits::kMaxFirTaps)));
    const double fc = number(cutoff, "cutoff");
    // Written as the negation of the allowed range so that a NaN, which fails every comparison, is
    // refused too. The upper end is half the sampling rate: 40 Hz at 500 Hz is 0.08, while 250 Hz
    // gives exactly 0.5 and passes.
    if (!(fc > 0 && fc <= 0.5)) {
        value_error("cutoff " + ecgtool::limits::shown(fc) +
                    " must lie above 0 and at most 0.5 (a fraction of the sampling rate)");
    }
    py::array_t<double> taps(n);
    // The pointer is fetched while the GIL is held. The design then writes through it without
    // touching the Python object, which taps keeps alive.
    double* t = taps.mutable_data();
    int status = 0;
    {
        // The inner braces end the release before the status is examined, because raising a Python
        // error needs the GIL back.
        py::gil_scoped_release released;
        status = design_lowpass(fc, t, n, kWindowHamming, 1);
    }
    if (status != kStatusOk) {
        value_error("cutoff " + ecgtool::limits::shown(fc) + " with " + std::to_string(n) +
                    " taps: the FIR design refused them (a cut-off too small to design)");
    }
    return taps;
}

// gaps_apart: samples at the gap value are gaps (a Recording's), filtered
// around as ecgtool filters them; an array's are values like any other.
SampleArray filter_samples(const py::object& x, const py::object& fs, const py::object& lp, const py::object& hp,
                           const py::object& fir, const std::vector<double>* given_zero, const py::object& zero,
                           bool baseline, const py::object& progress, const py::object& out, const py::object& preset,
                           const py::object& notch, const py::object& harmonics, bool zero_phase, bool gaps_apart) {
    const py::array in = samples(x, "x");
    const int rate_ = rate(fs, "fs");
    const double lp_ = lowpass_cutoff(lp, "lp", rate_);
    const double hp_ = baseline_cutoff(hp, "hp", rate_);
    const double seconds = fir_seconds(fir, "fir_seconds", rate_);
    const int ch = channels_of(in);
    // given_zero wins when it is set: it carries a Recording's own ADC zeros, already one per
    // channel. Only when it is null is the Python argument zero parsed.
    std::vector<double> zero_ = given_zero ? *given_zero : zero_levels(zero, "zero", ch);
    ProgressRelay relay(callback(progress, "progress"));
    // The filters work in place, so the input must first be in the result. Without out that is a
    // fresh copy, which leaves x untouched.
    SampleArray result = out.is_none() ? contiguous_copy(in) : output_array(out, "out", in);
    // The copy is skipped when out is the very object being filtered, as the samples are already
    // there.
    if (!out.is_none() && !result.is(in)) py::module_::import("numpy").attr("copyto")(result, in);
    // Counts samples over all channels, not frames, and narrows the size to the int that FIdAll
    // takes: 1000 frames of 2 channels give 2000.
    const int len = library_length(static_cast<std::size_t>(result.size()), "x");
    // Empty when neither a preset nor a notch asks for the diagnostic filters; both branches on d
    // below then take the library's route.
    const auto d = diagnostic_setting(preset, notch, harmonics, zero_phase, lp_, hp_, baseline, seconds, rate_);
    short* ecg = result.mutable_data();
    const auto frames = static_cast<std::size_t>(result.shape(0));
    // Comes before the other two routes, because either of them would run its filter straight
    // across a gap and smear the gap value into its neighbours. The scan is made only for a
    // Recording; arrays skip it.
    if (gaps_apart && ecgtool::has_gaps(ecg, static_cast<std::size_t>(result.size()))) {
        // Each channel's stretches between the gaps on their own, without
        // progress texts: the records library's path, ecgtool filter's.
        py::gil_scoped_release released;
        // The GIL is released from here to the end of the block, so use only ecg and the C++
        // values here and create no Python object.
        if (d) {
            ecgtool::host_diagnostic_filter(ecg, frames, ch, rate_, *d, zero_.data());
        } else {
            ecgtool::host_filter_between_gaps(ecg, frames, ch, rate_, {lp_, hp_, seconds, baseline, zero_});
        }
        return result;
    }
    // relay is not passed on here, so the progress callback receives no texts on this route
    // either.
    if (d) {
        diagnostic_filter_in_place(result, rate_, *d, zero_);
        return result;
    }
    relay.run([&] {
        // A null pointer in place of the zero levels is how FIdAll is told to leave the baseline
        // stage out. Otherwise the pointer must cover ch levels, which zero_ holds until the call
        // returns.
        FIdAll(ecg, len, ch, rate_, lp_, hp_, seconds, baseline ? zero_.data() : nullptr, relay.tp(), relay.funk());
    });
    return result;
}

// A Recording is filtered with its rate and its leads' ADC zeros (as
// ecgtool and pack_recording filter it) and comes back as a Recording; an
// array with fs and zero (0 when None).
py::object filter_record(const py::object& x, const py::object& fs, const py::object& lp, const py::object& hp,
                         const py::object& fir, const py::object& zero, const py::object& baseline_flag,
                         const py::object& progress, const py::object& out, const py::object& preset,
                         const py::object& notch, const py::object& harmonics, const py::object& zero_phase_flag) {
    const bool baseline = flag(baseline_flag, "baseline"), zero_phase = flag(zero_phase_flag, "zero_phase");
    if (!py::isinstance<Recording>(x)) {
        if (fs.is_none()) type_error("filter_record() needs fs for an array of samples (a Recording gives its own)");
        // None is replaced by 0.0 at this point, since for an array there is no header to supply a
        // level.
        const py::object z = zero.is_none() ? py::object(py::float_(0.0)) : zero;
        return filter_samples(x, fs, lp, hp, fir, nullptr, z, baseline, progress, out, preset, notch, harmonics,
                              zero_phase, false);
    }
    const auto& rec = x.cast<const Recording&>();
    // Passing fs along with a Recording is accepted only when it agrees with the header, so a 500
    // Hz recording with fs=250 is refused instead of being filtered at the wrong cut-offs. The
    // comparison is between numbers, so 500.0 matches 500.
    if (!fs.is_none() && number(fs, "fs") != rec.meta.rate) {
        value_error("fs " + ecgtool::limits::shown(number(fs, "fs")) + " is not the recording's " +
                    std::to_string(rec.meta.rate) + " Hz (leave it out for a Recording)");
    }
    std::vector<double> adc_zeros;
    // Pushed in channel order, so entry i is the level of lead i in the samples.
    for (const auto& c : rec.meta.channels) adc_zeros.push_back(c.adc_zero);
    // A zero given by the caller overrides the header's levels: the pointer passed below is then
    // null and filter_samples parses the argument.
    const bool own_zero = zero.is_none();
    Recording filtered;
    // A full copy of the header, so names, comments and annotations carry over and the fields
    // cleared next are cleared in the copy alone.
    filtered.meta = rec.meta;
    // Filtered: 16-bit samples at the shifted calibration, no wide values.
    filtered.meta.wide_samples = {};
    filtered.meta.wide_channels = {};
    // The last argument, true, turns on the separate treatment of gaps, which the array branch
    // above switches off.
    filtered.samples =
        filter_samples(rec.samples, py::int_(rec.meta.rate), lp, hp, fir, own_zero ? &adc_zeros : nullptr, zero,
                       baseline, progress, out, preset, notch, harmonics, zero_phase, true);
    return py::cast(std::move(filtered));
}

// Sums of every lead of x against reference, added over the leads.
ecgtool::ErrorSums error_sums(const py::object& reference, const py::object& x) {
    const py::array r = samples(reference, "reference");
    const py::array a = samples(x, "x");
    // Both dimensions are compared, not just the total size: arrays of shape (1000, 2) and (2,
    // 1000) hold equally many samples but would be paired wrongly.
    if (a.shape(0) != r.shape(0) || a.shape(1) != r.shape(1)) {
        value_error("x must have the shape of reference (" + std::to_string(r.shape(0)) + ", " +
                    std::to_string(r.shape(1)) + "), not (" + std::to_string(a.shape(0)) + ", " +
                    std::to_string(a.shape(1)) + ")");
    }
    // Gives C-ordered int16 data, copying where the input is strided, such as a transposed view.
    // The flat range from data() to data() + size() below relies on that layout, with the channels
    // of a frame side by side.
    const auto rc = py::array_t<std::int16_t, py::array::c_style | py::array::forcecast>::ensure(r);
    const auto ac = py::array_t<std::int16_t, py::array::c_style | py::array::forcecast>::ensure(a);
    const int ch = channels_of(r);
    ecgtool::ErrorSums total;
    {
        py::gil_scoped_release released;
        // rc and ac outlive this scope, so their buffers stay valid while the GIL is released, and
        // other Python threads can run during the copies as well.
        const std::vector<std::int16_t> rv(rc.data(), rc.data() + rc.size()), av(ac.data(), ac.data() + ac.size());
        // The sums are added before any ratio is formed, so the result is not the mean of the
        // leads' figures. With squared errors 1 and 9 against reference sums of 100 each, the
        // leads alone give 10 % and 30 %, but together 100 * sqrt(10 / 200), about 22.4 %.
        for (int c = 0; c < ch; ++c) total.add(ecgtool::compare_channel(rv, av, ch, c));
    }
    return total;
}

} // namespace

void register_signal_functions(py::module_& m) {
    m.def("lowpass_taps", &lowpass_taps, py::arg("n_taps"), py::arg("cutoff"),
          R"(lowpass_taps(n_taps, cutoff)
--

Taps of the library's low-pass FIR design.

A Hamming-windowed sinc of ``n_taps`` taps scaled to a DC gain of 1, as the
filters of ``filter_record``, ``StreamFilter`` and ``pack`` use it.

Parameters
----------
n_taps : int
    Number of taps, 1 or more.
cutoff : float
    Cut-off as a fraction of the sampling rate (``lp / fs``), in (0, 0.5].

Returns
-------
numpy.ndarray
    ``float64`` array of ``n_taps`` taps.
)");
    // The arguments reach filter_record by position and nearly all have the same C++ type, so this
    // list must keep the order of its parameters. A swapped pair would still compile and, for
    // example, take hp for lp.
    m.def(
        "filter_record", &filter_record, py::arg("x"), py::arg("fs") = py::none(), py::arg("lp") = 40.0,
        py::arg("hp") = 0.5, py::arg("fir_seconds") = 0.2, py::arg("zero") = py::none(), py::arg("baseline") = true,
        py::arg("progress") = py::none(), py::arg("out") = py::none(), py::arg("preset") = py::none(),
        py::arg("notch") = py::none(), py::arg("harmonics") = 1, py::arg("zero_phase") = false,
        R"(filter_record(x, fs=None, lp=40.0, hp=0.5, fir_seconds=0.2, zero=None, baseline=True, progress=None, out=None, preset=None, notch=None, harmonics=1, zero_phase=False)
--

Filters a whole recording as FIdAll does.

A low-pass FIR of ``fir_seconds`` (its delay taken out) and the baseline
stage, channel after channel. ``x`` is never modified unless it is passed as
``out``. The GIL is released while the library works.

Parameters
----------
x : numpy.ndarray or Recording
    ``int16`` samples of shape ``(frames, channels)``, any strides, at
    most 64 channels (a ``(channels, frames)`` array, MNE's layout, is
    refused: pass ``x.T``); or a Recording, filtered with its rate and
    its leads' ADC zeros and returned as a new Recording. A Recording's
    gaps (``gaps``) stay gaps: each lead's stretches between them are
    filtered on their own, as ``ecgtool filter`` filters them (without
    progress texts); -32768 in an array is a value like any other.
fs : int, optional
    Sampling rate in frames per second (1 .. 100000); a Recording's own
    when None (needed for an array).
lp : float
    Low-pass cut-off in Hz, below ``fs / 2``; 0 leaves the low-pass out.
hp : float
    Baseline (high-pass) cut-off in Hz, above 0 and below ``fs / 2``.
fir_seconds : float
    FIR length in seconds (at least one tap).
zero : float or sequence of float, optional
    Zero level (ADC units) of every channel, or one per channel; when
    None, a Recording's ADC zeros (``adc_zero``), else 0.
baseline : bool
    False: no baseline stage (low-pass only); the zero levels are not used.
progress : callable, optional
    Called with each progress text of the library ("Filtering - 50%").
    An exception it raises stops the work and is raised again.
out : numpy.ndarray, optional
    C-contiguous writable ``int16`` array of the shape of ``x`` (``x``
    itself to filter in place) that receives the result.
preset : str, optional
    "diagnostic", "monitoring", "st" or "surgery": the diagnostic filters
    (docs/filters.md) with that band in place of FIdAll's; not with
    ``lp``/``hp`` figures of its own (they are ignored).
notch : int, optional
    Mains notch of the diagnostic filters at 50 or 60 Hz, 0 = off (with
    no preset: the band of ``lp`` and ``hp``).
harmonics : int
    The notch also at 2 .. ``harmonics`` times the mains frequency.
zero_phase : bool
    The diagnostic filters' high-pass and notch run forward and backward.

Returns
-------
numpy.ndarray or Recording
    The filtered samples, ``int16`` of shape ``(frames, channels)``
    (``out`` when given); for a Recording, a Recording holding them.
)");
    // prd and prdn each run error_sums anew, so asking for both goes through the samples twice.
    m.def("prd", [](const py::object& reference, const py::object& x) { return error_sums(reference, x).prd(); },
          py::arg("reference"), py::arg("x"),
          R"(prd(reference, x)
--

Percent root-mean-square difference of x from reference, as ecgtool reports it.

``100 * sqrt(sum((reference - x)**2) / sum(reference**2))`` over every
channel; NaN when ``reference`` is all zeros. Both are ``int16`` arrays of
the same shape ``(frames, channels)``.
)");
    m.def("prdn", [](const py::object& reference, const py::object& x) { return error_sums(reference, x).prdn(); },
          py::arg("reference"), py::arg("x"),
          R"(prdn(reference, x)
--

Normalised percent root-mean-square difference, as ecgtool reports it.

``100 * sqrt(sum((reference - x)**2) / sum((reference - mean)**2))``, each
channel's own mean taken off, summed over every channel; NaN when every
channel of ``reference`` is flat.
)");
}

} // namespace ecgdsp::python
