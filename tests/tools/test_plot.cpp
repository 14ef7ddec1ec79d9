// The plot: one trace per lead and series on a millimetre grid, the error
// lane and record boundaries.
#include <gtest/gtest.h>

#include "plot/svg_plot.hpp"
#include "records/base/error.hpp"
#include "support/files.hpp"

namespace ecgtool {
namespace {

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

PlotContent two_lead_plot(double gain) {
    PlotContent plot;
    plot.title = "t <&> \"q\"";
    plot.rate = 100;
    plot.duration = 2;
    plot.leads = {{"MLII", gain, 1024}, {"V<5>", gain, 1024}};
    PlotSeries in{"input", "#666", 0.3, {}, 0, 0}, out{"filtered", "#14b", 0.3, {}, 50, 1};
    for (int k = 0; k < 300; ++k) in.samples.push_back(1024 + k % 50), in.samples.push_back(1000 - k % 20);
    for (int k = 0; k < 200; ++k) out.samples.push_back(1024), out.samples.push_back(1030);
    plot.series = {in, out};
    return plot;
}

TEST(SvgPlot, OneTracePerLeadAndSeriesOnAMillimetreGrid) {
    const bool can_render = test::have_program("rsvg-convert");
    for (double gain : {200.0, 0.0}) {
        SCOPED_TRACE(gain);
        const std::string svg = render_svg(two_lead_plot(gain));
        EXPECT_EQ(count(svg, "<polyline"), 4u);
        EXPECT_NE(svg.find(gain > 0 ? "25 mm/s, 10 mm/mV" : "ADC units (gain not known)"), std::string::npos);
        EXPECT_NE(svg.find("t &lt;&amp;&gt; &quot;q&quot;"), std::string::npos);
        EXPECT_NE(svg.find("V&lt;5&gt;"), std::string::npos);
        EXPECT_NE(svg.find("stroke=\"#f4c7c3\""), std::string::npos); // 1 mm lines
        EXPECT_NE(svg.find("stroke=\"#e3928b\""), std::string::npos); // 5 mm lines
        if (can_render) {
            test::ScratchDir dir;
            test::put_file(dir / "p.svg", svg);
            EXPECT_EQ(std::system(("rsvg-convert -o " + dir / "p.png" + " " + dir / "p.svg").c_str()), 0);
            EXPECT_EQ(test::get_file(dir / "p.png").substr(1, 3), "PNG");
        }
    }
    PlotContent late = two_lead_plot(200);
    late.from = 10;
    EXPECT_THROW(render_svg(late), Error);
    if (!can_render) GTEST_SKIP() << "plots not rendered: rsvg-convert is not installed (librsvg2-bin)";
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
