// What a failed command says: its one line and its exit status.
#pragma once

#include <exception>
#include <string>

namespace ecgtool {

struct Failure {
    std::string message;
    int status = 1; // 2 for a bad command line, else 1
};

// The failure that the exception e (a current one) stands for.
Failure failure_of(const std::exception_ptr& e);

// The failure as one line on standard error and, with --json, as an error
// object on the report stream; returns its status (1 when the report
// stream fails as well).
int report_failure(const Failure& f);

} // namespace ecgtool
