/*
 * Turns the requests into the library's parameter structs and checks them against the recording on
 * the way. A fault in the recording itself, such as its rate or ADC zero, throws Error, while an
 * option that does not fit it throws UsageError. The rate is checked first, since the later checks
 * calculate with it. stream_params builds on filter_params, and pack_params hands lossless
 * requests to exact_pack_params.
 */
#include "commands/params.hpp"

#include <algorithm>

#include "records/base/error.hpp"
#include "records/base/limits.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

// The limits functions answer with a problem text that is empty when the value is fine; this turns
// a text into a UsageError with the option in front.
void require(const std::string& problem, const std::string& what) {
    if (!problem.empty()) throw UsageError(what + ": " + problem);
}

// Without given levels the channels' own ADC zeros are used. Several given levels must match the
// channel count, so 2 levels for 3 leads are refused.
std::vector<double> zero_levels(const ZeroLevels& given, const Recording& rec) {
    std::vector<double> z = given;
    if (z.empty()) {
        for (const auto& ch : rec.channels) z.push_back(ch.adc_zero);
        // These levels come from the recording, not from an option, so a bad one is an Error that
        // names the recording.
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

void check_rate(const Recording& rec) {
    const std::string problem = limits::rate_problem(rec.rate);
    if (!problem.empty()) throw Error(rec.name + ": sampling rate " + std::to_string(rec.rate) + " Hz " + problem);
}

FilterParams filter_params(const FilterRequest& r, const Recording& rec) {
    check_rate(rec);
    FilterParams p;
    p.lp = r.lp;
    p.hp = r.hp;
    p.length = r.length;
    p.baseline = r.baseline;
    p.zero = zero_levels(r.zero, rec);
    check_cutoffs(p.lp, p.hp, rec);
    // The FIR length is given in seconds, so whether it is acceptable depends on the rate.
    require(limits::fir_problem(p.length, rec.rate), "--length " + limits::shown(p.length));
    return p;
}

StreamParams stream_params(const StreamRequest& r, const Recording& rec) {
    StreamParams p;
    p.filter = filter_params(r.filter, rec);
    p.filter.baseline = true; // SetUpFilters always takes zero levels
    p.block = r.block;
    p.mode = r.mode;
    p.do_lp = r.do_lp;
    p.do_hp = r.do_hp;
    return p;
}

namespace {

// Exact packing: no filter, up to kMaxExactChannels leads, records the
// lossless coding can hold.
PackParams exact_pack_params(const PackRequest& r, const Recording& rec) {
    if (rec.channel_count() > kMaxExactChannels) {
        throw UsageError(rec.name + " has " + std::to_string(rec.channel_count()) + " leads; --lossless holds " +
                         std::to_string(kMaxExactChannels) + ": choose them with --leads");
    }
    // The request's cut-offs, zero levels and compression level are not read here; those members
    // keep their defaults.
    PackParams p;
    p.seconds = r.seconds;
    p.zero_given = false;
    p.container_version = exact_container_version();
    const std::vector<std::uint32_t> lengths = record_lengths(rec.frames(), rec.rate, p.seconds);
    // Only the first length is tested, which relies on no later record being longer. A first
    // record of 5000 frames with 12 leads counts as 60000 samples. The product is taken in 64 bits
    // so that it cannot wrap before the comparison, and a recording without frames has no length
    // to test.
    if (!lengths.empty() &&
        std::uint64_t{lengths[0]} * static_cast<std::uint64_t>(rec.channel_count()) > kMaxLosslessRecordSamples) {
        throw UsageError("--seconds " + limits::shown(p.seconds) + " gives records of more than " +
                         std::to_string(kMaxLosslessRecordSamples) + " samples, more than --lossless takes");
    }
    return p;
}

} // namespace

PackParams pack_params(const PackRequest& r, const Recording& rec) {
    check_rate(rec);
    // The version tested is the one that will be written: the exact container's for lossless,
    // otherwise the requested one.
    if (rec.annotations_only() && !container_capabilities(r.lossless ? exact_container_version() : r.container_version)
                                         .compact_annotations) {
        throw UsageError(rec.name + ": annotations only, no signals: container version " +
                         std::to_string(r.container_version) + " needs samples; pack it in the default version");
    }
    // Branches off before the lead limit and cut-off checks below, as exact packing has its own
    // lead limit and no filter.
    if (r.lossless) return exact_pack_params(r, rec);
    // This limit also bounds the copy into p.zero further down, which writes one level per
    // channel.
    if (rec.channel_count() > kRecordChannels) {
        throw UsageError(rec.name + " has " + std::to_string(rec.channel_count()) + " leads; records hold " +
                         std::to_string(kRecordChannels) + ": choose them with --leads");
    }
    PackParams p;
    p.lp = r.lp;
    p.hp = r.hp;
    p.seconds = r.seconds;
    check_cutoffs(p.lp, p.hp, rec);
    require(limits::fir_problem(ECGDSP_RECORD_FIR_SECONDS, rec.rate), "the compressor's record FIR");
    // At 250 Hz, 0.25 s gives 62.5 frames and is refused, while 0.5 s gives 125 and passes. The
    // negated comparison refuses NaN as well.
    if (!(p.seconds * rec.rate >= 64)) {
        throw UsageError("--seconds " + limits::shown(p.seconds) + " must give records of at least 64 frames");
    }
    record_lengths(rec.frames(), rec.rate, p.seconds); // checks the record size
    const std::vector<double> z = zero_levels(r.zero, rec);
    // Entries beyond the recording's channels keep their default.
    std::copy(z.begin(), z.end(), p.zero.begin());
    p.container_version = r.container_version;
    p.level = r.level;
    return p;
}

} // namespace ecgtool
