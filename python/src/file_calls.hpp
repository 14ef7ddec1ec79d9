// ecgtool's file layer keeps process-wide state: the table of the inputs of
// the run (that no output may replace), the temporaries of unfinished
// outputs with SIGINT/SIGTERM/SIGHUP handlers that remove them, and EDFlib's table
// of open files. A Python process calls it from any thread, so every call
// into it runs under one lock, and the interpreter's own signal handlers are
// back in place when a call returns.
#pragma once

#include <pybind11/pybind11.h>

#include <csignal>
#include <mutex>
#include <string>

#include "records/base/error.hpp"

namespace ecgdsp::python {

namespace py = pybind11;

enum class Access { read, write };

// The one lock of every file call.
std::mutex& file_lock();

// Puts back at the end of its scope the SIGINT, SIGTERM and SIGHUP handlers
// that were in place at its start (the file layer installs its own).
class SignalHandlersKept {
public:
    SignalHandlersKept();
    ~SignalHandlersKept();
    SignalHandlersKept(const SignalHandlersKept&) = delete;
    SignalHandlersKept& operator=(const SignalHandlersKept&) = delete;

private:
    struct sigaction saved_[3];
};

// The OSError that a failed file call raises, naming the path; ValueError
// for a lead that the file does not have.
[[noreturn]] void raise_file_error(const std::string& path, Access access, const std::string& message);

// Runs work() without the GIL and under the file lock; an ecgtool failure
// becomes an OSError naming path (FileNotFoundError where a file to read is
// not there), a bad request a ValueError.
template <typename Work>
auto file_call(const std::string& path, Access access, Work&& work) -> decltype(work()) {
    std::string failure;
    bool usage = false;
    {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> held(file_lock());
        const SignalHandlersKept kept;
        try {
            return work();
        } catch (const ecgtool::UsageError& e) {
            failure = e.what();
            usage = true;
        } catch (const ecgtool::Error& e) {
            failure = e.what();
        }
    }
    if (usage) throw py::value_error(failure);
    raise_file_error(path, access, failure);
}

} // namespace ecgdsp::python
