// What the readers and writers tell the user beside the report: one line
// each on standard error, whatever --quiet says, unless a NoticeSink on the
// calling thread collects them (the Python binding turns them into
// warnings, call by call).
#pragma once

#include <string>
#include <vector>

namespace ecgtool {

// "ecgtool: note: ..." lines.
void print_notes(const std::vector<std::string>& notes);
// "ecgtool: warning: ..." lines.
void print_warnings(const std::vector<std::string>& warnings);

// While alive, the notes and warnings of its own thread come here instead
// of standard error (the sink before it is back when it ends). Thread-local:
// calls on other threads are not affected.
class NoticeSink {
public:
    NoticeSink();
    ~NoticeSink();
    NoticeSink(const NoticeSink&) = delete;
    NoticeSink& operator=(const NoticeSink&) = delete;

    std::vector<std::string> notes, warnings;

private:
    NoticeSink* previous_;
};

} // namespace ecgtool
