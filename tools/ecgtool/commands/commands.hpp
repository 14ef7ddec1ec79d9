// The ecgtool commands. Each handler checks its parameters, does the work,
// writes its outputs and only then prints its report; it returns the exit
// status.
#pragma once

#include "cli/options.hpp"

namespace ecgtool {

int run_filter(const Args& a);
int run_stream(const Args& a);
int run_pack(const Args& a);
int run_unpack(const Args& a);
int run_roundtrip(const Args& a);
int run_demo(const Args& a);
int run_convert(const Args& a);

} // namespace ecgtool
