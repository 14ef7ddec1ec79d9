// No application object to show a box with: the report is one line on
// standard error ("Error: Saved exception").
#include <cstdio>

#include "filter/report.hpp"

namespace ecgdsp {

void show_platform_report(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

} // namespace ecgdsp
