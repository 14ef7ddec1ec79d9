#include "records/base/notices.hpp"

#include "records/base/standard_streams.hpp"

namespace ecgtool {

void print_notes(const std::vector<std::string>& notes) {
    for (const auto& n : notes) print_message("note: " + n);
}

void print_warnings(const std::vector<std::string>& warnings) {
    for (const auto& w : warnings) print_message("warning: " + w);
}

} // namespace ecgtool
