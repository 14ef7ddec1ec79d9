#include "file_calls.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

#include "arguments.hpp"
#include "records/base/standard_streams.hpp"

namespace ecgdsp::python {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The errno that the message stands for: OSError then makes it
// FileNotFoundError, PermissionError or IsADirectoryError. A file that is
// not a valid recording (truncated, corrupt) is EIO, so errno is never None.
int errno_of(const std::string& path, Access access, const std::string& message) {
    auto has = [&](const char* text) { return message.find(text) != std::string::npos; };
    for (const int e : {EACCES, ENOSPC, EROFS, ENOTDIR, EEXIST, EMFILE, EFBIG})
        if (has(std::strerror(e))) return e;
    if (has("is a directory")) return EISDIR;
    if (has(std::strerror(ENOENT)) || (access == Access::read && !path.empty() && !ecgtool::stream_descriptor(path, 0) &&
                                       !exists(path) && !exists(path + ".hea")))
        return ENOENT;
    return EIO;
}

[[noreturn]] void raise_os_error(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

} // namespace

void raise_file_error(const std::string& path, Access access, const std::string& message) {
    if (message.find(": no lead '") != std::string::npos) {
        PyErr_SetObject(PyExc_ValueError, text_of(message).ptr());
        throw py::error_already_set();
    }
    raise_os_error(py::module_::import("builtins").attr("OSError")(errno_of(path, access, message), text_of(message),
                                                                   text_of(path)));
}

void warn_notices(const ecgtool::NoticeSink& sink) {
    if (sink.notes.empty() && sink.warnings.empty()) return;
    const py::object category = py::module_::import("ecgdsp._ecgdsp").attr("EcgdspWarning");
    const py::object warn = py::module_::import("warnings").attr("warn");
    // Through warnings.warn: a file name that is not UTF-8 stays as its
    // surrogate escapes; stacklevel 1 is the caller's line.
    for (const auto* list : {&sink.notes, &sink.warnings}) {
        for (const auto& text : *list) warn(text_of(text), category, 1);
    }
}

void deliver_signals(const std::string& path, int signal, bool completed) {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (completed) return;
    const std::string message = ecgtool::Interrupted(signal).what() + std::string("; nothing was written");
    raise_os_error(py::module_::import("builtins").attr("InterruptedError")(EINTR, message, text_of(path)));
}

} // namespace ecgdsp::python
