/*
 * Turns failures of ecgtool's file layer into Python exceptions and supplies the lock and signal
 * guard that file_call wraps around each call. The errno is worked out from the message text,
 * since the failure carries no code.
 */
#include "file_calls.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ecgdsp::python {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The errno that the message stands for, where one does: OSError then
// makes it FileNotFoundError, PermissionError or IsADirectoryError.
py::object errno_of(const std::string& path, Access access, const std::string& message) {
    auto has = [&](const char* text) { return message.find(text) != std::string::npos; };
    if (has(std::strerror(EACCES))) return py::int_(EACCES);
    if (has("is a directory")) return py::int_(EISDIR);
    // A read also counts as not found when neither path nor path.hea exists, so a record named
    // without its extension is covered.
    if (has(std::strerror(ENOENT)) ||
        (access == Access::read && !path.empty() && !exists(path) && !exists(path + ".hea")))
        return py::int_(ENOENT);
    return py::none();
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

std::mutex& file_lock() {
    static std::mutex lock;
    return lock;
}

SignalHandlersKept::SignalHandlersKept() : saved_{} {
    // A null new action only queries the current handler.
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], nullptr, &saved_[i]);
}

SignalHandlersKept::~SignalHandlersKept() {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
}

void raise_file_error(const std::string& path, Access access, const std::string& message) {
    if (message.find(": no lead '") != std::string::npos) throw py::value_error(message);
    const py::object error = py::module_::import("builtins").attr("OSError")(errno_of(path, access, message), message, path);
    // OSError picks a subclass from the errno, so the raised type is taken from the instance.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

} // namespace ecgdsp::python
