// ecgtool: a command-line host of the ecgdsp library.
#include <exception>

#include "records/base/standard_streams.hpp"
#include "cli/command_line.hpp"
#include "cli/failures.hpp"

int main(int argc, char** argv) {
    using namespace ecgtool;
    install_stream_checks();
    int status = 1;
    try {
        status = run_command_line(argc, argv);
    } catch (...) {
        status = report_failure(failure_of(std::current_exception()));
    }
    // Reached after a normal run and after a reported failure alike, so the value returned here
    // decides the exit code on both paths.
    return finish_standard_streams(status);
}
