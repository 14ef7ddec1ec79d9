// The ecgtool commands; each returns the exit status.
#pragma once

#include "options.hpp"

namespace ecgtool {

int run_command(const Args& args);

} // namespace ecgtool
