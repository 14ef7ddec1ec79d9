// Progress texts of the library to a Python callable. The library calls
// back on the working thread, which runs without the GIL: the relay takes
// the GIL for each call. An exception raised by the callable stops the work
// (the library's step unwinds) and is raised again once the GIL is back.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp::python {

namespace py = pybind11;

class ProgressRelay {
public:
    explicit ProgressRelay(py::object callable) : callable_(std::move(callable)) {}

    // The library's TP and funk: both null without a callable, so that no
    // text is even formatted.
    void* tp() { return callable_.is_none() ? nullptr : this; }
    void* funk() const { return callable_.is_none() ? nullptr : reinterpret_cast<void*>(&text); }

    // Runs work() without the GIL, then raises what the callable raised.
    template <typename Work>
    void run(Work&& work) {
        try {
            py::gil_scoped_release released;
            work();
        } catch (const Stopped&) {
        }
        if (error_) {
            py::error_already_set e = std::move(*error_);
            error_.reset();
            throw e;
        }
    }

private:
    struct Stopped {};

    static void ECGDSP_CALL text(void* tp, char* message) {
        auto* self = static_cast<ProgressRelay*>(tp);
        py::gil_scoped_acquire gil;
        try {
            self->callable_(py::str(message));
        } catch (py::error_already_set& e) {
            self->error_.emplace(std::move(e));
            throw Stopped{};
        }
    }

    py::object callable_;
    std::optional<py::error_already_set> error_;
};

} // namespace ecgdsp::python
