/*
 * Builds an InputRequest from the parsed options and hands it to one of two readers, one for a
 * recording loaded whole and one for frames read as a stream.
 */
#include "cli/input.hpp"

#include "base/error.hpp"
#include "cli/option_list.hpp"
#include "cli/params.hpp"

namespace ecgtool {

// Fills the same fields by the same rules as LineRequests::input_request, so a change to one
// belongs in the other too.
InputRequest input_request(const Args& a) {
    InputRequest in;
    in.path = a.positional().at(0);
    in.raw = a.flag(opt::raw);
    if (in.raw) {
        in.layout.channels = static_cast<int>(a.number_if(opt::channels).value_or(0));
        in.layout.rate = static_cast<int>(a.number_if(opt::rate).value_or(0));
        // Unlike channels and rate, gain has a default, "0" for not known, so it can be read
        // without a fallback.
        in.layout.gain = a.number(opt::gain);
    } else if (a.given(opt::channels) || a.given(opt::rate) || a.given(opt::gain)) {
        // A record or EDF file describes itself.
        throw UsageError("--channels, --rate and --gain describe --raw input");
    }
    in.leads = a.text(opt::leads);
    in.progress = show_progress(a);
    return in;
}

Recording load_input(const Args& a) { return read_input(input_request(a)); }

FrameInput open_stream_input(const Args& a) { return open_input(input_request(a)); }

} // namespace ecgtool
