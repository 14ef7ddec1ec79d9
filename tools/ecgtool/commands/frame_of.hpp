// A time of the command line as a frame: "12.5", "1:02:03.5" (seconds,
// [[h:]m:]s) or "s1000" (frame 1000), as --from and --to take it.
#pragma once

#include <string>

namespace ecgtool {

// The frame of `text` at `frequency` frames per second; UsageError naming
// --option for anything else.
long long frame_of(const std::string& text, double frequency, const char* option);

} // namespace ecgtool
