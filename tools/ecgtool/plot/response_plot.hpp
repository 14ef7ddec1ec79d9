// The plot of a filter's measured response as SVG: the amplitude response
// in dB over a logarithmic frequency axis, and below it each test pulse's
// input and output traces.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ecgtool {

struct ResponseTracePlot {
    std::string name;
    double rate = 0, start_s = 0;
    std::vector<double> input_mv, output_mv;
};

struct ResponsePlot {
    std::string title;
    std::vector<std::pair<double, double>> curve; // (Hz, gain)
    std::vector<ResponseTracePlot> traces;
};

std::string render_response_svg(const ResponsePlot& plot);

} // namespace ecgtool
