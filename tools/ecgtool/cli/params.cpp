/*
 * Combines the parsed options with the loaded recording into the parameters of the library calls
 * and of the plot, and checks what depends on rate, length or lead count. filter_params and
 * pack_params check the rate before anything else uses it, and stream_params builds on
 * filter_params. plot_request divides by the rate without checking it, so one of them must run
 * first. Bad values stored in the recording raise Error, bad options UsageError.
 */
#include "cli/params.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/limits.hpp"
#include "base/progress.hpp"
#include "base/text_parse.hpp"
#include "cli/option_list.hpp"
#include "commands/report.hpp"
#include "model/leads.hpp"

namespace ecgtool {

namespace {

void require(const std::string& problem, const std::string& what) {
    if (!problem.empty()) throw UsageError(what + ": " + problem);
}

// Returns one level per lead. Without --zero the channels' own ADC zeros are used and checked
// here; a single value is repeated, so --zero 1024 on three leads gives 1024, 1024, 1024. Any
// other count must match the leads.
std::vector<double> zero_levels(const Args& a, const Recording& rec) {
    std::vector<double> z = a.numbers(opt::zero);
    if (z.empty()) {
        for (const auto& ch : rec.channels) z.push_back(ch.adc_zero);
        for (double v : z) {
            const std::string problem = limits::zero_problem(v);
            if (!problem.empty()) throw Error(rec.name + ": ADC zero " + limits::shown(v) + " " + problem);
        }
    } else if (z.size() == 1) {
        z.assign(rec.channels.size(), z[0]);
    } else if (z.size() != rec.channels.size()) {
        throw UsageError("--zero gives " + std::to_string(z.size()) + " levels for " +
                         std::to_string(rec.channels.size()) + " leads");
    }
    return z;
}

// --lp and --hp against the recording's rate.
void check_cutoffs(double lp, double hp, const Recording& rec) {
    require(limits::lp_problem(lp, rec.rate), "--lp " + limits::shown(lp));
    require(limits::hp_problem(hp, rec.rate), "--hp " + limits::shown(hp));
}

} // namespace

bool show_progress(const Args& a) { return !a.flag(opt::quiet) && stderr_is_terminal(); }

void check_rate(const Recording& rec) {
    const std::string problem = limits::rate_problem(rec.rate);
    if (!problem.empty()) throw Error(rec.name + ": sampling rate " + std::to_string(rec.rate) + " Hz " + problem);
}

FilterParams filter_params(const Args& a, const Recording& rec) {
    check_rate(rec);
    FilterParams p;
    p.lp = a.number(opt::lp);
    p.hp = a.number(opt::hp);
    p.length = a.number(opt::length);
    p.baseline = !a.flag(opt::no_hp);
    p.zero = zero_levels(a, rec);
    check_cutoffs(p.lp, p.hp, rec);
    require(limits::fir_problem(p.length, rec.rate), "--length " + limits::shown(p.length));
    return p;
}

StreamParams stream_params(const Args& a, const Recording& rec) {
    StreamParams p;
    p.filter = filter_params(a, rec);
    // With --no-hp filter_params has set this to false; the user's choice is carried by do_hp
    // instead.
    p.filter.baseline = true; // SetUpFilters always takes zero levels
    p.block = a.integer(opt::block);
    p.mode = a.integer(opt::mode);
    p.do_lp = !a.flag(opt::no_lp);
    p.do_hp = !a.flag(opt::no_hp);
    return p;
}

PackParams pack_params(const Args& a, const Recording& rec) {
    check_rate(rec);
    // This limit also bounds zero_levels to kRecordChannels entries, which the copy into p.zero
    // below relies on.
    if (rec.channel_count() > kRecordChannels) {
        throw UsageError(rec.name + " has " + std::to_string(rec.channel_count()) + " leads; records hold " +
                         std::to_string(kRecordChannels) + ": choose them with --leads");
    }
    PackParams p;
    p.lp = a.number(opt::lp);
    p.hp = a.number(opt::hp);
    p.seconds = a.number(opt::seconds);
    check_cutoffs(p.lp, p.hp, rec);
    require(limits::fir_problem(ECGDSP_RECORD_FIR_SECONDS, rec.rate), "the compressor's record FIR");
    // Written as a negated >= so that a NaN is refused too. At 250 Hz, 0.25 s gives 62.5 frames
    // and fails, 0.3 s gives 75 and passes.
    if (!(p.seconds * rec.rate >= 64)) {
        throw UsageError("--seconds " + limits::shown(p.seconds) + " must give records of at least 64 frames");
    }
    record_lengths(rec.frames(), rec.rate, p.seconds); // checks the record size
    const std::vector<double> z = zero_levels(a, rec);
    std::copy(z.begin(), z.end(), p.zero.begin());
    p.container_version = static_cast<std::uint16_t>(a.integer(opt::container_version));
    p.level = a.integer(opt::level);
    // Tests given(), not the value, since p.level holds the default even when --level was not
    // typed.
    if (p.container_version < 3 && a.given(opt::level)) {
        throw UsageError("--level sets the zstd level of container version 3; version 2 stores the blocks as they are");
    }
    return p;
}

PlotRequest plot_request(const Args& a, const Recording& rec, const std::string& what) {
    return plot_request(a, rec, rec.frames(), what);
}

PlotRequest plot_request(const Args& a, const Recording& rec, std::size_t frames, const std::string& what) {
    PlotRequest r;
    r.path = a.text(opt::plot);
    // Without a plot the window options are not looked at, and the empty path marks the request as
    // unused.
    if (r.path.empty()) return r;
    PlotContent& plot = r.content;
    plot.rate = rec.rate;
    plot.from = a.number(opt::from);
    const double length = static_cast<double>(frames) / rec.rate;
    // An empty recording has length 0, so even --from 0 is refused here.
    if (plot.from >= length) {
        throw UsageError("--from " + limits::shown(plot.from) + " must lie inside the recording (0 .. " +
                         fixed(length, 1) + " s)");
    }
    // The default window is 10 s or what is left: --from 5 in a 12 s recording gives 7 s.
    plot.duration = a.number_if(opt::duration).value_or(std::min(10.0, length - plot.from));
    plot.title = rec.name + " - " + what + " - " + std::to_string(rec.rate) + " Hz, " + fixed(plot.from, 1) + " to " +
                 fixed(plot.from + plot.duration, 1) + " s";
    for (const auto& ch : rec.channels) {
        PlotLead l;
        l.name = ch.name;
        l.baseline = ch.baseline;
        // Converts the gain from per physical unit to per millivolt: 0.2 per unit at 1 microvolt
        // per unit becomes 200, while at 1000 microvolts per unit the gain stays as it is. 0 marks
        // a lead without calibration.
        l.gain = ch.calibrated() ? ch.gain * 1000.0 / ch.microvolts_per_unit() : 0.0;
        plot.leads.push_back(l);
    }
    return r;
}

} // namespace ecgtool
