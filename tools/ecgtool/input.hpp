// The input recording of a command: a WFDB record, an EDF/BDF file or
// --raw samples, with the leads chosen by --leads. Reader warnings and notes
// go to standard error whatever --quiet says.
#pragma once

#include "options.hpp"
#include "recording.hpp"

namespace ecgtool {

Recording load_input(const Args& a);

} // namespace ecgtool
