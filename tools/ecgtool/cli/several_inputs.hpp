// One command over several inputs: `ecgtool CMD IN... -o DIR/`, where an
// input may be a folder (its recordings, or with unpack its packed files,
// under every subfolder). Each input's output goes into DIR under the
// input's name (a folder's recordings under their paths below it): NAME.pack
// for pack, the record NAME or NAME.edf/.bdf for the others.
#pragma once

#include <functional>

#include "cli/options.hpp"

namespace ecgtool {

// The commands that take several inputs: those that read a recording (or
// a packed file) and write one output named by -o.
bool takes_several_inputs(const CommandSpec& c);

// True when a's command runs over several inputs: more than one input, a
// folder as input, or -o naming a folder (ending in "/").
bool several_inputs(const Args& a);

// Runs run_one on the line of each input in turn (with_input: the input and
// its output in DIR). A failed input is one line on standard error, "INPUT:
// message" (an error object with --json), and the others are done; returns
// the highest exit status of the inputs (0 when every one was done).
// UsageError, before any input is run, for a line that cannot name the
// outputs (-o missing, not a folder, a stream; a stream as input; --plot).
int run_several(const Args& a, const std::function<int(const Args&)>& run_one);

} // namespace ecgtool
