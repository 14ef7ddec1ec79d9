// ecgtool: a command-line host of the ecgdsp library.
#include <exception>
#include <new>
#include <string>

#include "records/base/error.hpp"
#include "commands/json_lines.hpp"
#include "records/base/standard_streams.hpp"
#include "cli/command_line.hpp"
#include "ecgdsp/ecgdsp.h"

namespace {

// The failure as one line on standard error and, with --json, as an error
// object on the report stream.
int fail(const std::string& message, int status) {
    ecgtool::print_message(message);
    try {
        ecgtool::report_error(message, status);
    } catch (const ecgtool::Error&) {
        // The report stream failed as well; the line above says what failed first.
        status = 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ecgtool;
    install_stream_checks();
    int status = 1;
    try {
        status = run_command_line(argc, argv);
    } catch (const UsageError& e) {
        status = fail(e.what(), 2);
    } catch (const Error& e) {
        status = fail(e.what(), 1);
    } catch (const ecgdsp::FloatingPointError& e) {
        status = fail(std::string("library failure: ") + e.what(), 1);
    } catch (const EListError& e) {
        status = fail(std::string("library failure: ") + e.what(), 1);
    } catch (const std::bad_alloc&) {
        status = fail("out of memory", 1);
    } catch (const std::exception& e) {
        status = fail(e.what(), 1);
    }
    return finish_standard_streams(status);
}
