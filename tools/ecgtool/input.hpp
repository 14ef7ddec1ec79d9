// The input recording of a command: a WFDB record or --raw samples, with
// the leads chosen by --leads. Reader warnings go to standard error
// whatever --quiet says.
#pragma once

#include "options.hpp"
#include "recording.hpp"

namespace ecgtool {

Recording load_input(const Args& a);

} // namespace ecgtool
