/*
 * Sends notices to the calling thread's innermost sink or, with none alive, to print_message with
 * a prefix. Sinks form a stack through previous_.
 */
#include "records/base/notices.hpp"

#include "records/base/standard_streams.hpp"

namespace ecgtool {

namespace {

thread_local NoticeSink* current_sink = nullptr;

} // namespace

NoticeSink::NoticeSink() : previous_(current_sink) { current_sink = this; }
// Sinks on one thread must end in reverse order of creation, or current_sink may point at a
// destroyed one.
NoticeSink::~NoticeSink() { current_sink = previous_; }

void print_notes(const std::vector<std::string>& notes) {
    if (current_sink) {
        current_sink->notes.insert(current_sink->notes.end(), notes.begin(), notes.end());
        return;
    }
    for (const auto& n : notes) print_message("note: " + n);
}

void print_warnings(const std::vector<std::string>& warnings) {
    if (current_sink) {
        current_sink->warnings.insert(current_sink->warnings.end(), warnings.begin(), warnings.end());
        return;
    }
    for (const auto& w : warnings) print_message("warning: " + w);
}

} // namespace ecgtool
