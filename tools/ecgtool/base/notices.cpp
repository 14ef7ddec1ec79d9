/*
 * Prints each note or warning as its own prefixed line on standard error, in order, leaving
 * standard output free for data.
 */
#include "base/notices.hpp"

#include <cstdio>

namespace ecgtool {

void print_notes(const std::vector<std::string>& notes) {
    for (const auto& n : notes) std::fprintf(stderr, "ecgtool: note: %s\n", n.c_str());
}

void print_warnings(const std::vector<std::string>& warnings) {
    for (const auto& w : warnings) std::fprintf(stderr, "ecgtool: warning: %s\n", w.c_str());
}

} // namespace ecgtool
