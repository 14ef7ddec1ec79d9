// The ecgtool command line: the table that drives parsing, help and
// dispatch, and the run of one command line.
#pragma once

#include <vector>

#include "cli/options.hpp"

namespace ecgtool {

const std::vector<CommandSpec>& command_table();

// Parses argv against the table, checks the output paths and runs the
// command's handler.
int run_command_line(int argc, const char* const* argv);

} // namespace ecgtool
