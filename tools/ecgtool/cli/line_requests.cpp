/*
 * Builds the request structs that the commands' jobs are made of from the parsed options. Each
 * method reads Args when called and keeps no result, so the calls may come in any order.
 * stream_request builds on filter_request, which in turn builds on diagnostic_request, so a
 * refused mix of diagnostic options stops every command that asks for a filter. Refusals are
 * thrown as UsageError.
 */
#include "cli/line_requests.hpp"

#include <cstdint>

#include "records/base/error.hpp"
#include "records/base/progress.hpp"
#include "records/formats/container_versions.hpp"
#include "cli/option_list.hpp"

namespace ecgtool {

OutputChoice output_choice(const Args& a, const std::string& out_path) {
    OutputChoice c;
    c.wfdb_format = a.integer(opt::wfdb_format);
    if (a.given(opt::annotator)) c.annotator = a.text(opt::annotator);
    if (a.given(opt::format)) {
        c.format = &format_named(a.text(opt::format));
        return c;
    }
    // Reached only without --format, which decides alone. format_of_path gets the output path
    // together with the input's format; for --raw input, or a command without operands such as
    // demo, unnamed_format() takes that second place.
    const FormatHandler* input = &unnamed_format();
    if (a.command().positional > 0 && !a.flag(opt::raw) && !a.positional().empty()) {
        input = &format_of_input(a.positional().front(), *input);
    }
    c.format = &format_of_path(out_path, *input);
    return c;
}

bool LineRequests::show_progress() const { return !a_.flag(opt::quiet) && stderr_is_terminal(); }

InputRequest LineRequests::input_request() const {
    InputRequest in;
    // at(0) throws when there is no operand, so demo and response, which take none, must not call
    // this method.
    in.path = a_.positional().at(0);
    in.raw = a_.flag(opt::raw);
    if (in.raw) {
        // A channel count or rate that was not given is passed on as 0, and the cast to int drops
        // any fraction.
        in.layout.channels = static_cast<int>(a_.number_if(opt::channels).value_or(0));
        in.layout.rate = static_cast<int>(a_.number_if(opt::rate).value_or(0));
        in.layout.gain = a_.number(opt::gain);
    } else if (a_.given(opt::channels) || a_.given(opt::rate) || a_.given(opt::gain)) {
        // A record or EDF file describes itself.
        throw UsageError("--channels, --rate and --gain describe --raw input");
    }
    in.leads = a_.text(opt::leads);
    in.annotators = a_.text(opt::annotators);
    in.allow_outside_files = a_.flag(opt::allow_outside_files);
    in.progress = show_progress();
    return in;
}

// The requests below are aggregates: their members in declaration order.
FilterRequest LineRequests::filter_request() const {
    // The fourth member is the option turned round: true when --no-hp is absent.
    return {a_.number(opt::lp),   a_.number(opt::hp),    a_.number(opt::length),
            !a_.flag(opt::no_hp), a_.numbers(opt::zero), diagnostic_request()};
}

DiagnosticRequest LineRequests::diagnostic_request() const {
    DiagnosticRequest d;
    d.preset = a_.text(opt::preset);
    if (a_.given(opt::notch)) d.notch = a_.integer(opt::notch);
    d.harmonics = a_.integer(opt::harmonics);
    d.zero_phase = a_.flag(opt::zero_phase);
    // --lp and --hp are read as numbers whether typed or not, so this flag is what records that
    // the user set a band.
    d.band_given = a_.given(opt::lp) || a_.given(opt::hp);
    d.chosen = a_.given(opt::preset) || d.notch || d.zero_phase;
    if (!d.preset.empty() && d.band_given) throw UsageError("--preset sets the band: leave out --lp and --hp");
    if (a_.given(opt::harmonics) && !d.chosen) throw UsageError("--harmonics goes with --preset or --notch");
    return d;
}

StreamRequest LineRequests::stream_request() const {
    // The diagnostic filters' streaming form has no SetData stages to choose.
    if (a_.given(opt::preset) || a_.given(opt::notch)) {
        // The test is whether the option was typed, not its value, so --mode is refused even with
        // its default. --zero-phase is missing from the condition above because stream_job has
        // already refused it.
        for (const OptionSpec* o : {&opt::no_lp, &opt::mode}) {
            if (a_.given(*o)) {
                throw UsageError(std::string("--") + o->name +
                                 " goes with SetUpFilters and SetData, not with the diagnostic filters (--preset, "
                                 "--notch)");
            }
        }
    }
    return {filter_request(), a_.integer(opt::block), a_.integer(opt::mode), !a_.flag(opt::no_lp), !a_.flag(opt::no_hp)};
}

OutputRequest LineRequests::output_request(const OptionSpec& o) const {
    OutputRequest out;
    out.path = a_.text(o);
    // Without a path no format is looked up, and choice stays as constructed.
    if (!out.path.empty()) out.choice = output_choice(a_, out.path);
    return out;
}

PackRequest LineRequests::pack_request() const {
    const auto version = static_cast<std::uint16_t>(a_.integer(opt::container_version));
    if (!container_capabilities(version).coded_records && a_.given(opt::level)) {
        throw UsageError("--level sets the zstd level of container version 3; version 2 stores the blocks as they are");
    }
    const bool lossless = a_.flag(opt::lossless);
    // Runs after the --level check, so --lossless with --container-version 2 and --level fails on
    // the level message first.
    for (const OptionSpec* o : {&opt::lp, &opt::hp, &opt::zero, &opt::container_version, &opt::level}) {
        if (lossless && a_.given(*o)) {
            throw UsageError("--lossless stores the samples as they are, unfiltered, in container version " +
                             std::to_string(exact_container_version()) + ": --" + o->name + " does not apply");
        }
    }
    // With --lossless, the band, zero, version and level still carry the values of options nobody
    // typed; the last member tells the two cases apart.
    return {a_.number(opt::lp),
            a_.number(opt::hp),
            a_.number(opt::seconds),
            a_.numbers(opt::zero),
            version,
            a_.integer(opt::level),
            lossless};
}

PlotRequest LineRequests::plot_request() const {
    // The duration stays optional, so that "not given" differs from every number.
    return {a_.text(opt::plot), a_.number(opt::from), a_.number_if(opt::duration)};
}

void LineRequests::require_output(const char* what) const {
    // An empty path counts as missing, so -o "" is refused too.
    if (a_.text(opt::output_record).empty()) {
        throw UsageError(std::string(a_.command().name) + " needs -o " + what);
    }
}

void LineRequests::require_output_or_plot() const {
    if (a_.text(opt::output_record).empty() && !a_.given(opt::plot)) {
        throw UsageError(std::string(a_.command().name) + " needs -o OUT (or --plot)");
    }
}

} // namespace ecgtool
