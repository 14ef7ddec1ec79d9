// A call into ecgtool's file layer runs without the GIL and on its own:
// the inputs it opens are its own (ecgtool::CommandInputs: what one call
// reads, another may write), and SIGINT, SIGTERM and SIGHUP stop its work
// with its temporaries removed (ecgtool::SignalsDeferred) and then reach
// the interpreter's own handlers: KeyboardInterrupt, or a handler of the
// user's. Where that handler returns, the stopped call raises
// InterruptedError. Nothing is locked for the process, so calls in many
// threads run at once and a fork at any moment leaves a working child.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/base/interrupts.hpp"
#include "records/base/notices.hpp"

namespace ecgdsp::python {

namespace py = pybind11;

enum class Access { read, write };

// The OSError that a failed file call raises, naming the path; ValueError
// for a lead that the file does not have.
[[noreturn]] void raise_file_error(const std::string& path, Access access, const std::string& message);

// After a call during which a signal came, with the GIL: runs the
// interpreter's handlers (raising what they raise), then, for work that was
// stopped, raises InterruptedError naming path.
void deliver_signals(const std::string& path, int signal, bool completed);

// The notes and warnings of a call as ecgdsp.EcgdspWarning warnings (an
// exception where the warnings filter makes them errors).
void warn_notices(const ecgtool::NoticeSink& sink);

// Runs work() without the GIL as one command; an ecgtool failure becomes an
// OSError naming path (FileNotFoundError where a file to read is not
// there), a bad request a ValueError. What the readers and writers note
// becomes EcgdspWarning warnings, none when quiet; the texts go to `noted`
// instead where given.
template <typename Work>
auto file_call(const std::string& path, Access access, Work&& work, bool quiet = false,
               std::vector<std::string>* noted = nullptr) -> decltype(work()) {
    using Result = decltype(work());
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    std::string failure;
    bool usage = false;
    int signal = 0;
    const ecgtool::NoticeSink notices;  // this thread's, for this call alone
    {
        py::gil_scoped_release released;
        const ecgtool::SignalsDeferred deferred;
        try {
            const ecgtool::CommandInputs inputs;
            if constexpr (std::is_void_v<Result>) {
                work();
                result.emplace(true);
            } else {
                result.emplace(work());
            }
        } catch (const ecgtool::UsageError& e) {
            failure = e.what();
            usage = true;
        } catch (const ecgtool::Error& e) {
            failure = e.what();
        }
        signal = deferred.signal();
    }
    if (noted) {
        noted->insert(noted->end(), notices.notes.begin(), notices.notes.end());
        noted->insert(noted->end(), notices.warnings.begin(), notices.warnings.end());
    } else if (!quiet) {
        warn_notices(notices);
    }
    if (signal != 0) deliver_signals(path, signal, result.has_value());
    if (result) {
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            return std::move(*result);
        }
    }
    if (usage) throw py::value_error(failure);
    raise_file_error(path, access, failure);
}

} // namespace ecgdsp::python
