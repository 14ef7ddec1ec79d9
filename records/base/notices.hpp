// What the readers and writers tell the user beside the report: one line
// each on standard error, whatever --quiet says.
#pragma once

#include <string>
#include <vector>

namespace ecgtool {

// "ecgtool: note: ..." lines.
void print_notes(const std::vector<std::string>& notes);
// "ecgtool: warning: ..." lines.
void print_warnings(const std::vector<std::string>& warnings);

} // namespace ecgtool
