// Links ecgdsp::ecgdsp built from source with add_subdirectory.
#include <cstdio>

#include <ecgdsp/ecgdsp.h>

int main() {
    double zero[2] = {0.0, 0.0};
    std::printf("ecgdsp %s\n", ECGDSP_VERSION_STRING);
    SetUpFilters(40.0, 0.5, 500, 0.2, 2, zero, 0);
    std::printf("SetUpFilters: 2 channels at 500 per second\n");
    try {
        SetUpFilters(40.0, 0.0, 500, 0.2, 2, zero, 0); // a baseline cut-off of 0 Hz
    } catch (const ecgdsp::DivideByZeroError& e) {
        std::printf("SetUpFilters with HP 0: %s\n", e.what());
    }
    return 0;
}
