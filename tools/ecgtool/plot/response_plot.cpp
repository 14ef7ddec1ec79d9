/*
 * Draws a filter's amplitude response and its input and output traces as one SVG text. The small
 * helpers each return a finished element, the panel functions map data to coordinates and join
 * such elements, and render_response_svg stacks the panels from top to bottom. Later elements
 * cover earlier ones, so grids are emitted before curves. SVG's y axis points down, hence the
 * vertical mappings subtract the value from the upper limit.
 */
#include "plot/response_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plot/svg_text.hpp"

namespace ecgtool {

namespace {

using svg::num;

std::string text(double x, double y, const std::string& s, const char* anchor = "start", int size = 11) {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" font-size=\"" + std::to_string(size) + "\" text-anchor=\"" +
           anchor + "\">" + svg::escape(s) + "</text>\n";
}

std::string polyline(const std::vector<std::pair<double, double>>& pts, const char* colour, double width) {
    std::string s =
        "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" + num(width) + "\" points=\"";
    for (const auto& [x, y] : pts) s += num(x) + "," + num(y) + " ";
    return s + "\"/>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour, const char* dash = nullptr) {
    std::string s = "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
                    "\" stroke=\"" + colour + "\" stroke-width=\"0.6\"";
    if (dash) s += std::string(" stroke-dasharray=\"") + dash + "\"";
    return s + "/>\n";
}

// The amplitude response: -60 .. +5 dB over the curve's frequencies.
std::string curve_panel(const ResponsePlot& p, double x0, double y0, double w, double h) {
    std::string s;
    if (p.curve.empty()) return s;
    // The frequency axis is logarithmic and divides by f1 - f0, so the curve must run in ascending
    // order between two different frequencies above zero. For a curve from 0.1 to 100 Hz, 1 Hz
    // lies a third of the way across.
    const double f0 = std::log10(p.curve.front().first), f1 = std::log10(p.curve.back().first);
    auto fx = [&](double f) { return x0 + (std::log10(f) - f0) / (f1 - f0) * w; };
    // The 65 dB from +5 down to -60 span the panel, and values outside are drawn on its edge. With
    // h = 260, 0 dB lies 20 units below the top and -3 dB lies 32.
    auto dy = [&](double db) { return y0 + (5 - std::max(-60.0, std::min(5.0, db))) / 65 * h; };
    s += "<rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
         "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (double db : {0.0, -3.0, -20.0, -40.0, -60.0}) {
        s += line(x0, dy(db), x0 + w, dy(db), db == -3 ? "#c33" : "#ddd", db == -3 ? "4,3" : nullptr);
        s += text(x0 - 4, dy(db) + 4, num(db) + " dB", "end", 10);
    }
    for (double f : {0.05, 0.1, 0.67, 1.0, 10.0, 40.0, 100.0, 150.0, 250.0}) {
        if (f < p.curve.front().first || f > p.curve.back().first) continue;
        s += line(fx(f), y0, fx(f), y0 + h, "#eee");
        char t[16];
        std::snprintf(t, sizeof t, "%g", f);
        s += text(fx(f), y0 + h + 14, t, "middle", 10);
    }
    std::vector<std::pair<double, double>> pts;
    // The floor of 1e-6 keeps log10 away from a gain of zero; it equals -120 dB, which dy then
    // clamps to -60.
    for (const auto& [f, g] : p.curve) pts.emplace_back(fx(f), dy(20 * std::log10(std::max(g, 1e-6))));
    s += polyline(pts, "#1a4d99", 1.4);
    s += text(x0 + w / 2, y0 + h + 30, "Hz (amplitude response, dB against 10 Hz; dashed: -3 dB)", "middle");
    return s;
}

std::string trace_panel(const ResponseTracePlot& t, double x0, double y0, double w, double h) {
    std::string s = "<rect x=\"" + num(x0) + "\" y=\"" + num(y0) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
                    "\" fill=\"none\" stroke=\"#888\"/>\n";
    s += text(x0, y0 - 5, t.name);
    if (t.input_mv.empty()) return s;
    // Starting both limits at 0 keeps the zero line inside the panel even when the samples all lie
    // on one side of it.
    double lo = 0, hi = 0;
    for (double v : t.input_mv) lo = std::min(lo, v), hi = std::max(hi, v);
    for (double v : t.output_mv)
        if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // The constant part keeps the range above zero for a flat trace, since py divides by it.
    // Limits of -0.2 and 1.0 mV get a pad of 0.097, and the label shows the widened range, -0.30
    // .. 1.10 mV.
    const double pad = (hi - lo) * 0.08 + 1e-3;
    lo -= pad, hi += pad;
    // Counts intervals, not samples, so the last sample falls on the right edge and n / rate is
    // the time shown: 5001 samples at 500 Hz make 10.0 s.
    const double n = static_cast<double>(t.input_mv.size() - 1);
    auto px = [&](std::size_t i) { return x0 + static_cast<double>(i) / n * w; };
    auto py = [&](double v) { return y0 + (hi - v) / (hi - lo) * h; };
    s += line(x0, py(0), x0 + w, py(0), "#ccc");
    // Thins long traces: 5000 samples give a step of 7 and 715 points.
    const std::size_t step = std::max<std::size_t>(1, t.input_mv.size() / 700);
    std::vector<std::pair<double, double>> a, b;
    for (std::size_t i = 0; i < t.input_mv.size(); i += step) {
        a.emplace_back(px(i), py(t.input_mv[i]));
        // output_mv is read at the input's index and must be at least as long. A NaN adds no
        // point, so the line runs straight between its neighbours.
        if (!std::isnan(t.output_mv[i])) b.emplace_back(px(i), py(t.output_mv[i]));
    }
    s += polyline(a, "#999", 0.8) + polyline(b, "#b22", 1.2);
    char label[96];
    std::snprintf(label, sizeof label, "%.2f .. %.2f mV; %.1f s from %.1f s (grey input, red output)", lo, hi,
                  n / t.rate, t.start_s);
    s += text(x0 + w, y0 + h + 13, label, "end", 10);
    return s;
}

} // namespace

std::string render_response_svg(const ResponsePlot& p) {
    const double width = 900, left = 70, panel_w = 800;
    const double curve_h = 260, trace_h = 150, gap = 60;
    // Two traces give 40 + 260 + 50 + 2 * 210 = 770. The second panel then ends at 725, which
    // leaves room for the label below it; a change to the start of y below has to be matched here.
    const double height = 40 + curve_h + 50 + static_cast<double>(p.traces.size()) * (trace_h + gap);
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
                    "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\" font-family=\"sans-serif\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s += text(left, 20, p.title, "start", 13);
    s += curve_panel(p, left, 35, panel_w, curve_h);
    double y = 35 + curve_h + 50 + 20;
    for (const ResponseTracePlot& t : p.traces) {
        s += trace_panel(t, left, y, panel_w, trace_h);
        y += trace_h + gap;
    }
    return s + "</svg>\n";
}

} // namespace ecgtool
