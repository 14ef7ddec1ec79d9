// Failures that ecgtool reports to its user as one line.
#pragma once

#include <stdexcept>
#include <string>

namespace ecgtool {

// Bad input or a failed file operation: "<file>: <problem>" and exit code 1.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// A malformed command line: exit code 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace ecgtool
