/*
 * Writes text to standard output and standard error and keeps a flag for each that records whether
 * it has failed. Report text goes through write_report, which picks the stream chosen with
 * set_report_on_stderr. finish_standard_streams turns a recorded failure into exit status 1 and
 * closes both streams, so it belongs after the last write.
 */
#include "records/base/standard_streams.hpp"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "records/base/error.hpp"
#include "records/base/terminal_text.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

namespace {

bool g_report_on_stderr = false;
bool g_stdout_failed = false; // reported once, when it happened
bool g_stderr_failed = false;

[[noreturn]] void stdout_failed(int err) {
    // Set before the throw, so that finish_standard_streams does not report the same failure
    // again.
    g_stdout_failed = true;
    throw Error(std::string("standard output: ") + std::strerror(err));
}

} // namespace

void install_stream_checks() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
}

void write_stdout(std::string_view text) {
    if (g_stdout_failed) stdout_failed(EIO);
    // A short fwrite need not set errno; clearing it keeps a stale reason out of the message, and
    // EIO stands in when none is given.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) stdout_failed(errno ? errno : EIO);
}

bool write_stream(std::FILE* f, std::string_view text) {
    if (f == stderr && g_stderr_failed) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    if (!ok && f == stderr) g_stderr_failed = true;
    return ok;
}

bool write_stderr(std::string_view text) { return write_stream(stderr, text); }

void print_message(const std::string& text) { write_stderr("ecgtool: " + terminal_safe(text) + "\n"); }

void set_report_on_stderr(bool on_stderr) { g_report_on_stderr = on_stderr; }
bool report_on_stderr() { return g_report_on_stderr; }

void write_report(std::string_view text) {
    if (g_report_on_stderr) {
        write_stderr(text);
    } else {
        write_stdout(text);
    }
}

void write_report_line(const std::string& line) { write_report(terminal_safe(line) + "\n"); }

int finish_standard_streams(int status) {
    if (!g_stdout_failed) {
        int err = 0;
        errno = 0;
        // ferror also catches an earlier failed write that this flush no longer shows.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) err = errno ? errno : EIO;
        errno = 0;
        if (std::fclose(stdout) != 0 && err == 0) err = errno ? errno : EIO;
        if (err != 0) {
            write_stderr(std::string("ecgtool: standard output: ") + std::strerror(err) + "\n");
            status = 1;
        }
    }
    // Closed last, because the line about standard output above still needs it.
    if (std::fflush(stderr) != 0 || std::fclose(stderr) != 0) g_stderr_failed = true;
    return g_stderr_failed ? 1 : status;
}

std::optional<int> stream_descriptor(const std::string& path, int dash_descriptor) {
    if (path == "-") return dash_descriptor;
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* dir : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(dir);
        if (path.compare(0, n, dir) != 0 || path.size() == n) continue;
        const std::string digits = path.substr(n);
        // parse_integer would take a sign, so "/dev/fd/+3" is turned away here.
        if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const auto fd = parse_integer(digits);
        // The bound keeps the cast within int; a number too long for long long parses to nothing
        // and ends as nullopt.
        if (fd && *fd <= 1 << 20) return static_cast<int>(*fd);
    }
    return std::nullopt;
}

std::string stream_name(int fd) {
    if (fd == 0) return "standard input";
    if (fd == 1) return "standard output";
    if (fd == 2) return "standard error";
    return "descriptor " + std::to_string(fd);
}

} // namespace ecgtool
