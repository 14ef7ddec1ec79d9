// The library parameters of a command, from its requests and the input
// recording: the checks that depend on the recording (cut-offs below half
// its rate, the FIR's taps, one zero level per lead) are made here, before
// any work starts.
#pragma once

#include "commands/requests.hpp"
#include "records/host/host.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// Error when the recording's rate lies beyond what the tool processes.
void check_rate(const Recording& rec);

FilterParams filter_params(const FilterRequest& r, const Recording& rec);
StreamParams stream_params(const StreamRequest& r, const Recording& rec);
// At most the record's channel count.
PackParams pack_params(const PackRequest& r, const Recording& rec);

} // namespace ecgtool
