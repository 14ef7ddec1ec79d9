/*
 * Maps a caught exception to one message and an exit status, then prints that message and adds it
 * to the report.
 */
#include "cli/failures.hpp"

#include <new>

#include "commands/json_lines.hpp"
#include "ecgdsp/ecgdsp.h"
#include "records/base/error.hpp"
#include "records/base/standard_streams.hpp"

namespace ecgtool {

Failure failure_of(const std::exception_ptr& e) {
    // Rethrowing lets the catch clauses sort the exception by type; e must not be null. Order
    // matters: std::bad_alloc derives from std::exception, so the general clause comes last. An
    // exception of a type not listed passes out of this function.
    try {
        std::rethrow_exception(e);
    } catch (const UsageError& u) {
        return {u.what(), 2};
    } catch (const Error& x) {
        return {x.what(), 1};
    } catch (const ecgdsp::FloatingPointError& x) {
        return {std::string("library failure: ") + x.what(), 1};
    } catch (const EListError& x) {
        return {std::string("library failure: ") + x.what(), 1};
    } catch (const std::bad_alloc&) {
        return {"out of memory", 1};
    } catch (const std::exception& x) {
        return {x.what(), 1};
    }
}

int report_failure(const Failure& f) {
    print_message(f.message);
    try {
        report_error(f.message, f.status);
    } catch (const Error&) {
        // The report stream failed as well; the line above says what failed first.
        return 1;
    }
    return f.status;
}

} // namespace ecgtool
