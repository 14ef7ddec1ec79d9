// Standard output and standard error, every write checked. A write to
// standard output that fails (a full disk, /dev/full, a closed pipe) is an
// Error "standard output: <reason>", so that the run ends with status 1 and
// one line; a failed write to standard error cannot be reported and makes
// the status 1. SIGPIPE is ignored (install_stream_checks), so that a
// closed pipe is such a write error and not a silent death.
//
// Names of streams: "-" is standard input where a file is read and
// standard output where one is written; /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N and /proc/self/fd/N name descriptors already open.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace ecgtool {

// Ignores SIGPIPE. Called once when the program starts.
void install_stream_checks();

// text on standard output; Error when it cannot be written.
void write_stdout(std::string_view text);
// text on standard error; false (and remembered) when it cannot be written.
bool write_stderr(std::string_view text);
// text on f (standard error or another stream) and flushed; false when it
// could not be written (remembered when f is stderr).
bool write_stream(std::FILE* f, std::string_view text);

// "ecgtool: <text>" on standard error, control characters escaped.
void print_message(const std::string& text);

// Where the report goes: standard output, or standard error while standard
// output carries a command's data (-o -).
void set_report_on_stderr(bool on_stderr);
bool report_on_stderr();
// One report line (control characters escaped) on the report stream.
void write_report_line(const std::string& line);
// Text as it is (help, JSON) on the report stream.
void write_report(std::string_view text);

// Flushes and closes standard output and standard error. Returns status,
// or 1 when a write or the close failed (with one line on standard error
// when standard output failed and standard error still works).
int finish_standard_streams(int status);

// The descriptor a path names as a stream, if it does: "-" names
// dash_descriptor (0 for an input, 1 for an output).
std::optional<int> stream_descriptor(const std::string& path, int dash_descriptor);

// How messages name a stream: "standard input", "standard output",
// "descriptor 3".
std::string stream_name(int fd);

} // namespace ecgtool
