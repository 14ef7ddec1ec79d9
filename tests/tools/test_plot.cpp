// The plot's error lane and record boundaries.
#include <gtest/gtest.h>

#include "plot/svg_plot.hpp"

namespace ecgtool {
namespace {

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// Two leads at 200 units/mV, 4 s at 100 Hz; the restored trace differs
// from the filtered one by up to `error` units.
PlotContent restored_plot(int error) {
    PlotContent plot;
    plot.title = "r";
    plot.rate = 100;
    plot.duration = 4;
    plot.leads = {{"MLII", 200, 0}, {"V5", 200, 0}};
    PlotSeries filtered{"filtered", "#8fb3ef", 0.8, {}, 0, 0}, restored{"restored", "#b00020", 0.25, {}, 0, 0};
    for (int k = 0; k < 400; ++k) {
        for (int l = 0; l < 2; ++l) {
            const auto v = static_cast<std::int16_t>((k % 80 < 5 ? 200 : 0) * (l + 1));
            filtered.samples.push_back(v);
            restored.samples.push_back(static_cast<std::int16_t>(v + (k % 7 - 3) * error / 3));
        }
    }
    PlotSeries err{"restored - filtered", "#0a7d32", 0.25, trace_difference(restored.samples, filtered.samples), 0, 1};
    err.error = true;
    plot.series = {filtered, restored, err};
    plot.record_starts = {0, 200};
    return plot;
}

TEST(SvgPlot, ErrorLaneAmplifiedWithItsScaleStated) {
    // Errors of 3 units = 15 uV = 0.15 mm at 10 mm/mV: x20 keeps them
    // within 3 mm (x50 would not): 10 mm of the lane are 50 uV.
    const std::string svg = render_svg(restored_plot(3));
    EXPECT_NE(svg.find("restored - filtered (x20, 10 mm = 50 uV)"), std::string::npos) << svg.substr(0, 3000);
    EXPECT_EQ(count(svg, ">error x20<"), 2u); // one lane per lead
    EXPECT_EQ(count(svg, "<polyline"), 6u);
    PlotContent given = restored_plot(3);
    given.error_gain = 100;
    EXPECT_NE(render_svg(given).find("(x100, 10 mm = 10 uV, clipped at 7.5 mm)"), std::string::npos);
    // One large error (a record's start) does not set the gain: it is drawn
    // clipped, the others as before.
    PlotContent outlier = restored_plot(3);
    outlier.series[2].samples[101] = 300;
    EXPECT_NE(render_svg(outlier).find("(x20, 10 mm = 50 uV, clipped at 7.5 mm)"), std::string::npos);
    // No error at all: the lane stays, unamplified, as a flat line.
    EXPECT_NE(render_svg(restored_plot(0)).find("(x1, 10 mm = 1000 uV)"), std::string::npos);
}

TEST(SvgPlot, RecordBoundariesAreMarkedInsideTheWindow) {
    PlotContent plot = restored_plot(3);
    EXPECT_EQ(count(render_svg(plot), ">record 2<"), 1u);
    EXPECT_EQ(count(render_svg(plot), ">record 1<"), 0u); // the window's start is no boundary
    plot.from = 2.5; // past the second record's start
    plot.duration = 1;
    EXPECT_EQ(count(render_svg(plot), "stroke-dasharray"), 0u);
}

TEST(SvgPlot, DifferencesSaturateAtSixteenBits) {
    const auto d = trace_difference({32767, -32768, 5}, {-32768, 32767, 2});
    EXPECT_EQ(d, (std::vector<std::int16_t>{32767, -32768, 3}));
}

} // namespace
} // namespace ecgtool
