// The ecgtool commands: the table that drives parsing, help and dispatch,
// and the handlers it names. Each handler checks its parameters, does the
// work, writes its outputs and only then prints its report; it returns the
// exit status.
#pragma once

#include <vector>

#include "options.hpp"

namespace ecgtool {

const std::vector<CommandSpec>& command_table();

// Parses argv against the table, checks the output paths and runs the
// command's handler.
int run_command_line(int argc, const char* const* argv);

int run_filter(const Args& a);
int run_stream(const Args& a);
int run_pack(const Args& a);
int run_unpack(const Args& a);
int run_roundtrip(const Args& a);
int run_demo(const Args& a);
int run_convert(const Args& a);

} // namespace ecgtool
