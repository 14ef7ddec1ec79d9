#include "plot/svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "records/base/error.hpp"

namespace ecgtool {

namespace {

constexpr double kMmPerSecond = 25.0;
constexpr double kMmPerMv = 10.0; // standard; halved for large signals
constexpr double kLeft = 22.0;   // lead names and calibration pulse
constexpr double kTop = 16.0;    // title and legend
constexpr double kBottom = 9.0;  // time labels
constexpr double kRight = 4.0;

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
}

// 1, 2 or 5 times a power of ten, at least v.
double nice_at_least(double v) {
    double p = 1.0;
    while (p * 10 <= v) p *= 10;
    while (p > v && p > 1e-9) p /= 10;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * p >= v) return m * p;
    }
    return 10 * p;
}

// 1, 2 or 5 times a power of ten, at most v (at least 1).
double nice_at_most(double v) {
    double p = 1.0;
    while (p * 10 <= v) p *= 10;
    for (double m : {5.0, 2.0, 1.0}) {
        if (m * p <= v) return m * p;
    }
    return 1.0;
}

// An automatic error gain keeps 99 % of the errors within kErrorTypicalMm of
// zero; larger ones are drawn up to kErrorClipMm and clipped there.
constexpr double kErrorTypicalMm = 3.0;
constexpr double kErrorClipMm = 7.5;

} // namespace

std::vector<std::int16_t> trace_difference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    std::vector<std::int16_t> out(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(std::clamp(int{a[i]} - int{b[i]}, -32768, 32767));
    }
    return out;
}

std::pair<long long, long long> plot_window(const PlotContent& plot) {
    const long long first = static_cast<long long>(std::floor(plot.from * plot.rate));
    return {first, first + static_cast<long long>(std::floor(plot.duration * plot.rate))};
}

std::string render_svg(const PlotContent& plot) {
    const std::size_t nleads = plot.leads.size();
    if (nleads == 0 || plot.rate <= 0 || !(plot.duration > 0)) throw Error("plot: nothing to plot");
    const std::pair<long long, long long> window = plot_window(plot);
    const long long first = window.first, last = window.second; // last exclusive

    // Values of series s, lead l, in mV (or in ADC units when the gain is not
    // known), over the window.
    const bool calibrated =
        std::all_of(plot.leads.begin(), plot.leads.end(), [](const PlotLead& l) { return l.gain > 0; });
    double error_gain = 1.0;        // set below, once the scale is known
    double error_limit = HUGE_VAL;  // amplified errors beyond it are drawn at it
    bool clipped = false;
    auto value_of = [&](const PlotSeries& s, std::size_t l, std::int16_t adu) {
        const double rel = s.error ? adu * error_gain : adu - plot.leads[l].baseline;
        const double v = calibrated ? rel / plot.leads[l].gain : rel;
        if (s.error && std::fabs(v) > error_limit) {
            clipped = true;
            return v < 0 ? -error_limit : error_limit;
        }
        return v;
    };
    int lanes = 1;
    for (const auto& s : plot.series) {
        if (s.lane < 0 || s.lane > 3) throw Error("plot: bad lane");
        lanes = std::max(lanes, s.lane + 1);
    }
    const std::size_t nl = static_cast<std::size_t>(lanes);
    std::vector<bool> error_lane(nl, false);
    for (const auto& s : plot.series) {
        if (s.error) error_lane[static_cast<std::size_t>(s.lane)] = true;
    }
    // Range of every lead in every lane over the window (error lanes: the
    // largest absolute value, around zero).
    std::vector<double> lo(nleads * nl, HUGE_VAL), hi(nleads * nl, -HUGE_VAL);
    const auto find_ranges = [&](bool errors) {
        bool any = false;
        for (const auto& s : plot.series) {
            if (s.error != errors) continue;
            const long long n = static_cast<long long>(s.samples.size() / nleads);
            for (long long k = std::max(first, s.start_frame); k < std::min(last, s.start_frame + n); ++k) {
                for (std::size_t l = 0; l < nleads; ++l) {
                    double v = value_of(s, l, s.samples[static_cast<std::size_t>(k - s.start_frame) * nleads + l]);
                    const std::size_t i = l * nl + static_cast<std::size_t>(s.lane);
                    if (errors) v = std::fabs(v);
                    lo[i] = std::min(lo[i], errors ? -v : v), hi[i] = std::max(hi[i], v);
                    any = true;
                }
            }
        }
        return any;
    };
    if (!find_ranges(false)) throw Error("plot: the window from " + num(plot.from) + " s holds no sample");
    for (std::size_t i = 0; i < lo.size(); ++i) {
        if (lo[i] > hi[i]) lo[i] = hi[i] = 0; // an empty lane
    }

    // Vertical scale: 10 mm per mV (5 or 2.5 when the largest lane would
    // pass 40 mm), or 10 mm per a round number of ADC units.
    double span = 0;
    for (std::size_t i = 0; i < lo.size(); ++i) {
        if (!error_lane[i % nl]) span = std::max(span, hi[i] - lo[i]);
    }
    double units_per_10mm = 1.0, mm_per_mv = kMmPerMv;
    if (calibrated) {
        while (span * mm_per_mv > 40.0 && mm_per_mv > 2.5) mm_per_mv /= 2;
    } else {
        units_per_10mm = nice_at_least(std::max(1.0, span) / 2.5); // a lane spans at most 25 mm
    }
    const double mm_per_value = calibrated ? mm_per_mv : 10.0 / units_per_10mm;
    // The error gain: given, or the largest 1-2-5 step that keeps 99 % of
    // the errors in the window within kErrorTypicalMm of the zero line (a
    // few large ones, as at a record's start, would otherwise leave the rest
    // unseen). Errors beyond kErrorClipMm are drawn clipped, and the legend
    // says so.
    std::vector<double> errors;
    for (const auto& s : plot.series) {
        if (!s.error) continue;
        const long long n = static_cast<long long>(s.samples.size() / nleads);
        for (long long k = std::max(first, s.start_frame); k < std::min(last, s.start_frame + n); ++k) {
            for (std::size_t l = 0; l < nleads; ++l) {
                errors.push_back(std::fabs(value_of(s, l, s.samples[static_cast<std::size_t>(k - s.start_frame) * nleads + l])));
            }
        }
    }
    double typical = 0;
    if (!errors.empty()) {
        const auto at = errors.begin() + static_cast<long>(errors.size() * 99 / 100);
        std::nth_element(errors.begin(), at, errors.end());
        typical = *at;
    }
    error_gain = plot.error_gain > 0 ? plot.error_gain
                                     : (typical > 0 ? nice_at_most(kErrorTypicalMm / (typical * mm_per_value)) : 1.0);
    error_limit = kErrorClipMm / mm_per_value;
    std::fill(lo.begin(), lo.end(), HUGE_VAL), std::fill(hi.begin(), hi.end(), -HUGE_VAL);
    find_ranges(false), find_ranges(true);
    for (std::size_t i = 0; i < lo.size(); ++i) {
        if (lo[i] > hi[i]) lo[i] = hi[i] = 0;
    }
    // What 10 mm of an error lane stand for.
    const std::string error_scale =
        "x" + num(error_gain) + ", 10 mm = " +
        (calibrated ? num(1000.0 * 10.0 / mm_per_mv / error_gain) + " uV" : num(units_per_10mm / error_gain) + " ADC units") +
        (clipped ? ", clipped at " + num(kErrorClipMm) + " mm" : "");
    std::vector<std::string> labels;
    for (const auto& s : plot.series) labels.push_back(s.error ? s.label + " (" + error_scale + ")" : s.label);
    // Each lead's lanes as high as its traces need, in whole 5 mm squares.
    std::vector<double> lane_h(lo.size()), row_h(nleads, 0.0);
    for (std::size_t i = 0; i < lo.size(); ++i) {
        const double h = (hi[i] - lo[i]) * mm_per_value + 5.0;
        lane_h[i] = std::min(60.0, std::max(10.0, std::ceil(h / 5.0) * 5.0));
        row_h[i / nl] += lane_h[i];
    }
    double rows = 0;
    for (double h : row_h) rows += h;

    const double plot_w = std::ceil(plot.duration * kMmPerSecond / 5.0) * 5.0;
    const double grid_w = kLeft - 2.0 + plot_w;   // grid under the pulse too
    const double grid_h = rows;
    // Wide enough for the title and the legend also when the window is short.
    const std::string scale = calibrated ? "25 mm/s, " + num(mm_per_mv) + " mm/mV"
                                         : "25 mm/s, 10 mm = " + num(units_per_10mm) + " ADC units (gain not known)";
    double legend_w = 2.0 + 3.2 * 0.6 * static_cast<double>(scale.size()) + 6.0;
    for (const auto& label : labels) legend_w += 18.0 + 3.2 * 0.6 * static_cast<double>(label.size());
    const double title_w = 2.0 + 4.2 * 0.62 * static_cast<double>(plot.title.size());
    const double width = std::max({kLeft + plot_w + kRight, legend_w + 2.0, title_w + 2.0});
    const double height = kTop + grid_h + kBottom;
    const double gx = 2.0, gy = kTop;

    std::string svg;
    svg.reserve(1 << 20);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "mm\" height=\"" + num(height) +
           "mm\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" fill=\"#ffffff\"/>\n";
    svg += "<rect x=\"" + num(gx) + "\" y=\"" + num(gy) + "\" width=\"" + num(grid_w) + "\" height=\"" + num(grid_h) +
           "\" fill=\"#fff7f5\"/>\n";
    // Grid: 1 mm lines, every fifth darker.
    std::string minor, major;
    for (int i = 0; i <= static_cast<int>(std::floor(grid_w)); ++i) {
        const double x = gx + i; // x0 - gx is a whole number of 5 mm squares
        (i % 5 == 0 ? major : minor) += "M" + num(x) + " " + num(gy) + "V" + num(gy + grid_h);
    }
    for (int i = 0; i <= static_cast<int>(std::floor(grid_h)); ++i) {
        const double y = gy + i;
        (i % 5 == 0 ? major : minor) += "M" + num(gx) + " " + num(y) + "H" + num(gx + grid_w);
    }
    svg += "<path d=\"" + minor + "\" stroke=\"#f4c7c3\" stroke-width=\"0.1\" fill=\"none\"/>\n";
    svg += "<path d=\"" + major + "\" stroke=\"#e3928b\" stroke-width=\"0.25\" fill=\"none\"/>\n";

    // Title and legend.
    svg += "<text x=\"2\" y=\"6\" font-size=\"4.2\" font-weight=\"bold\" fill=\"#222\">" + escape(plot.title) + "</text>\n";
    double lx = 2.0;
    svg += "<text x=\"" + num(lx) + "\" y=\"12\" font-size=\"3.2\" fill=\"#444\">" + escape(scale) + "</text>\n";
    lx += 3.2 * 0.6 * static_cast<double>(scale.size()) + 6.0;
    for (std::size_t i = 0; i < plot.series.size(); ++i) {
        const PlotSeries& s = plot.series[i];
        svg += "<path d=\"M" + num(lx) + " 11H" + num(lx + 8) + "\" stroke=\"" + s.colour + "\" stroke-width=\"" +
               num(std::max(0.6, s.width * 2)) + "\"/>\n";
        svg += "<text x=\"" + num(lx + 10) + "\" y=\"12\" font-size=\"3.2\" fill=\"#222\">" + escape(labels[i]) + "</text>\n";
        lx += 14.0 + 3.2 * 0.6 * static_cast<double>(labels[i].size()) + 4.0;
    }

    const double x0 = kLeft;
    double top = gy;
    for (std::size_t l = 0; l < nleads; ++l) {
        svg += "<text x=\"3\" y=\"" + num(top + 4.5) + "\" font-size=\"3.6\" font-weight=\"bold\" fill=\"#222\">" +
               escape(plot.leads[l].name) + "</text>\n";
        if (l > 0) {
            svg += "<path d=\"M" + num(gx) + " " + num(top) + "H" + num(gx + grid_w) +
                   "\" stroke=\"#b55a52\" stroke-width=\"0.45\"/>\n";
        }
        double lane_top = top;
        for (std::size_t lane = 0; lane < nl; ++lane) {
            const double h = lane_h[l * nl + lane];
            const double mid = lane_top + h / 2.0;
            const double centre = error_lane[lane] ? 0.0 : (lo[l * nl + lane] + hi[l * nl + lane]) / 2.0;
            auto y_of = [&](double v) { return mid - (v - centre) * mm_per_value; };
            if (error_lane[lane]) {
                // Zero line and the lane's scale instead of a pulse.
                svg += "<path d=\"M" + num(x0) + " " + num(mid) + "H" + num(x0 + plot_w) +
                       "\" stroke=\"#777\" stroke-width=\"0.15\"/>\n";
                svg += "<text x=\"3\" y=\"" + num(mid + 1.0) + "\" font-size=\"2.6\" fill=\"#444\">error x" +
                       num(error_gain) + "</text>\n";
            } else {
                // Calibration pulse: 1 mV (or the scale unit) high, 0.2 s wide.
                const double pulse = calibrated ? mm_per_mv : 10.0;
                const double base = std::min(lane_top + h - 1.0, mid + pulse / 2);
                svg += "<path d=\"M" + num(x0 - 7.5) + " " + num(base) + "H" + num(x0 - 6) + "V" + num(base - pulse) +
                       "H" + num(x0 - 1) + "V" + num(base) + "H" + num(x0 - 0.5) +
                       "\" stroke=\"#222\" stroke-width=\"0.3\" fill=\"none\"/>\n";
            }
            for (const auto& s : plot.series) {
                if (static_cast<std::size_t>(s.lane) != lane) continue;
                const long long n = static_cast<long long>(s.samples.size() / nleads);
                const long long a = std::max(first, s.start_frame), b = std::min(last, s.start_frame + n);
                if (a >= b) continue;
                // Several samples per 0.1 mm: keep each column's extremes in order.
                const double per_mm = plot.rate / kMmPerSecond;
                const long long bucket = std::max(1LL, static_cast<long long>(per_mm / 10.0));
                auto at = [&](long long k) { return s.samples[static_cast<std::size_t>(k - s.start_frame) * nleads + l]; };
                std::string pts;
                auto add = [&](long long k) {
                    const double x = x0 + static_cast<double>(k - first) / plot.rate * kMmPerSecond;
                    pts += num(x) + "," + num(y_of(value_of(s, l, at(k)))) + " ";
                };
                for (long long k = a; k < b; k += bucket) {
                    long long kmin = k, kmax = k;
                    for (long long j = k + 1; j < std::min(b, k + bucket); ++j) {
                        if (at(j) < at(kmin)) kmin = j;
                        if (at(j) > at(kmax)) kmax = j;
                    }
                    add(std::min(kmin, kmax));
                    if (kmin != kmax) add(std::max(kmin, kmax));
                }
                svg += "<polyline fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"" + num(s.width) +
                       "\" stroke-linejoin=\"round\" points=\"" + pts + "\"/>\n";
            }
            lane_top += h;
        }
        top += row_h[l];
    }
    // Record boundaries: a dashed line across every lead, numbered.
    for (std::size_t r = 0; r < plot.record_starts.size(); ++r) {
        const long long k = plot.record_starts[r];
        if (k <= first || k >= last) continue;
        const double x = x0 + static_cast<double>(k - first) / plot.rate * kMmPerSecond;
        svg += "<path d=\"M" + num(x) + " " + num(gy) + "V" + num(gy + grid_h) +
               "\" stroke=\"#333\" stroke-width=\"0.3\" stroke-dasharray=\"1.5,1\"/>\n";
        svg += "<text x=\"" + num(x + 0.8) + "\" y=\"" + num(gy + 2.8) + "\" font-size=\"2.6\" fill=\"#333\">record " +
               std::to_string(r + 1) + "</text>\n";
    }
    // Time axis: seconds of the recording.
    for (int i = 0; i <= static_cast<int>(std::floor(plot.duration)); ++i) {
        const double x = x0 + i * kMmPerSecond;
        if (x > x0 + plot_w + 0.01) break;
        svg += "<text x=\"" + num(x) + "\" y=\"" + num(gy + grid_h + 5.0) +
               "\" font-size=\"3\" text-anchor=\"middle\" fill=\"#444\">" + num(plot.from + i) + " s</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace ecgtool
