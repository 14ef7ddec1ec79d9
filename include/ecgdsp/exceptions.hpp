// The exception types that reach a C++ host. Included by ecgdsp/ecgdsp.h;
// the library's own arithmetic includes it alone, without the record tree.
//
// They are defined entirely in this header, so host and library agree on
// them without exporting any symbol beyond the five functions; on Linux
// their type information is public so that a host catches them by type
// across the library boundary.
#ifndef ECGDSP_EXCEPTIONS_HPP
#define ECGDSP_EXCEPTIONS_HPP

#include <cstdio>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#define ECGDSP_EXCEPTION_VISIBLE
#else
#define ECGDSP_EXCEPTION_VISIBLE __attribute__((visibility("default")))
#endif

namespace ecgdsp {

/* Base of the floating-point conditions that the library treats as
 * failures: division by zero, invalid operation, overflow. They are
 * detected in software before the operation; the host's floating-point
 * environment is never changed. */
class ECGDSP_EXCEPTION_VISIBLE FloatingPointError : public std::runtime_error {
public:
    explicit FloatingPointError(const char* what) : std::runtime_error(what) {}
};

class ECGDSP_EXCEPTION_VISIBLE DivideByZeroError : public FloatingPointError {
public:
    DivideByZeroError() : FloatingPointError("Floating point division by zero") {}
};

class ECGDSP_EXCEPTION_VISIBLE InvalidOperationError : public FloatingPointError {
public:
    InvalidOperationError() : FloatingPointError("Invalid floating point operation") {}
};

class ECGDSP_EXCEPTION_VISIBLE OverflowError : public FloatingPointError {
public:
    OverflowError() : FloatingPointError("Floating point overflow") {}
};

} // namespace ecgdsp

/* Raised by a child list read outside 0 .. Count-1. */
class ECGDSP_EXCEPTION_VISIBLE EListError : public std::out_of_range {
public:
    explicit EListError(int index) : std::out_of_range(message(index)), Index(index) {}
    int Index;

private:
    static std::string message(int index) {
        char text[48];
        std::snprintf(text, sizeof text, "List index out of bounds (%d)", index);
        return text;
    }
};

#endif // ECGDSP_EXCEPTIONS_HPP
