// ecgtool: a command-line host of the ecgdsp library.
#include <cstdio>
#include <exception>
#include <new>

#include "base/error.hpp"
#include "cli/command_line.hpp"
#include "ecgdsp/ecgdsp.h"

int main(int argc, char** argv) {
    using namespace ecgtool;
    try {
        return run_command_line(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ecgtool: %s\n", e.what());
        return 2;
    } catch (const Error& e) {
        std::fprintf(stderr, "ecgtool: %s\n", e.what());
    } catch (const ecgdsp::FloatingPointError& e) {
        std::fprintf(stderr, "ecgtool: library failure: %s\n", e.what());
    } catch (const EListError& e) {
        std::fprintf(stderr, "ecgtool: library failure: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ecgtool: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ecgtool: %s\n", e.what());
    }
    return 1;
}
