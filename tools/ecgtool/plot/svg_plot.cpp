#include "plot/svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "plot/svg_text.hpp"
#include "records/base/error.hpp"
#include "records/model/gaps.hpp"

namespace ecgtool {

namespace {

constexpr double kMmPerSecond = 25.0;
constexpr double kMmPerMv = 10.0; // standard; halved for large signals
constexpr double kLeft = 22.0;   // lead names and calibration pulse
constexpr double kTop = 16.0;    // title and legend
constexpr double kBottom = 9.0;  // time labels
constexpr double kRight = 4.0;

using svg::escape;
using svg::num;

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

// One plot laid out, then drawn. The layout finds each lead's range in
// every lane, the vertical scale, the error lanes' gain, the lanes' heights
// and the page's size; the drawing steps write the page, grid, legend,
// traces, record boundaries and time axis in that order.
class SvgPlot {
public:
    explicit SvgPlot(const PlotContent& plot);
    std::string draw();

private:
    // The layout steps, in their order.
    void choose_lanes();
    void find_all_ranges();
    void choose_scale();
    void choose_error_gain();
    void size_lanes();
    void size_page();

    // The drawing steps, in their order.
    void draw_page();
    void draw_grid();
    void draw_legend();
    void draw_lead(std::size_t l, double top);
    void draw_lane_marks(std::size_t lane, double lane_top, double h, double mid);
    void draw_trace(const PlotSeries& s, std::size_t l, double mid, double centre);
    void draw_record_boundaries();
    void draw_time_axis();

    // Value of series s, lead l, in mV (or in ADC units when the gain is not
    // known); an amplified error beyond error_limit_ is drawn at it.
    double value_of(const PlotSeries& s, std::size_t l, std::int16_t adu);
    // Calls f(lead, sample) for every sample of s in the window.
    template <typename F>
    void each_sample(const PlotSeries& s, F f) const;
    // Range of every lead in every lane over the window (error lanes: the
    // largest absolute value, around zero), of the error series or the
    // others; false when they hold no sample there.
    bool find_ranges(bool errors);
    void empty_lanes_at_zero();
    double x_of(long long frame) const {
        return kLeft + static_cast<double>(frame - first_) / plot_.rate * kMmPerSecond;
    }

    const PlotContent& plot_;
    const std::size_t nleads_;
    long long first_ = 0, last_ = 0; // the window's frames, last exclusive
    bool calibrated_ = false;
    std::size_t nl_ = 1; // lanes of every lead
    std::vector<bool> error_lane_;
    std::vector<double> lo_, hi_; // lead l, lane j at l * nl_ + j
    double mm_per_mv_ = kMmPerMv, units_per_10mm_ = 1.0, mm_per_value_ = 0.0;
    double error_gain_ = 1.0;       // set once the scale is known
    double error_limit_ = HUGE_VAL; // amplified errors beyond it are drawn at it
    bool clipped_ = false;
    std::vector<std::string> labels_; // each series' legend text
    std::vector<double> lane_h_, row_h_;
    std::string scale_; // the legend's scale text
    double plot_w_ = 0, grid_w_ = 0, grid_h_ = 0, width_ = 0, height_ = 0;
    static constexpr double kGridX = 2.0, kGridY = kTop;
    std::string svg_;
};

SvgPlot::SvgPlot(const PlotContent& plot) : plot_(plot), nleads_(plot.leads.size()) {
    if (nleads_ == 0 || plot.rate <= 0 || !(plot.duration > 0)) throw Error("plot: nothing to plot");
    std::tie(first_, last_) = plot_window(plot);
    calibrated_ = std::all_of(plot.leads.begin(), plot.leads.end(), [](const PlotLead& l) { return l.gain > 0; });
    choose_lanes();
    find_all_ranges();
    choose_scale();
    choose_error_gain();
    size_lanes();
    size_page();
}

double SvgPlot::value_of(const PlotSeries& s, std::size_t l, std::int16_t adu) {
    const double rel = s.error ? adu * error_gain_ : adu - plot_.leads[l].baseline;
    const double v = calibrated_ ? rel / plot_.leads[l].gain : rel;
    if (s.error && std::fabs(v) > error_limit_) {
        clipped_ = true;
        return v < 0 ? -error_limit_ : error_limit_;
    }
    return v;
}

template <typename F>
void SvgPlot::each_sample(const PlotSeries& s, F f) const {
    const long long n = static_cast<long long>(s.samples.size() / nleads_);
    for (long long k = std::max(first_, s.start_frame); k < std::min(last_, s.start_frame + n); ++k) {
        for (std::size_t l = 0; l < nleads_; ++l) {
            const std::int16_t v = s.samples[static_cast<std::size_t>(k - s.start_frame) * nleads_ + l];
            if (v != kGapSample) f(l, v); // a gap is not drawn
        }
    }
}

void SvgPlot::choose_lanes() {
    int lanes = 1;
    for (const auto& s : plot_.series) {
        if (s.lane < 0 || s.lane > 3) throw Error("plot: bad lane");
        lanes = std::max(lanes, s.lane + 1);
    }
    nl_ = static_cast<std::size_t>(lanes);
    error_lane_.assign(nl_, false);
    for (const auto& s : plot_.series) {
        if (s.error) error_lane_[static_cast<std::size_t>(s.lane)] = true;
    }
    lo_.assign(nleads_ * nl_, HUGE_VAL), hi_.assign(nleads_ * nl_, -HUGE_VAL);
}

bool SvgPlot::find_ranges(bool errors) {
    bool any = false;
    for (const auto& s : plot_.series) {
        if (s.error != errors) continue;
        each_sample(s, [&](std::size_t l, std::int16_t adu) {
            double v = value_of(s, l, adu);
            const std::size_t i = l * nl_ + static_cast<std::size_t>(s.lane);
            if (errors) v = std::fabs(v);
            lo_[i] = std::min(lo_[i], errors ? -v : v), hi_[i] = std::max(hi_[i], v);
            any = true;
        });
    }
    return any;
}

void SvgPlot::empty_lanes_at_zero() {
    for (std::size_t i = 0; i < lo_.size(); ++i) {
        if (lo_[i] > hi_[i]) lo_[i] = hi_[i] = 0;
    }
}

void SvgPlot::find_all_ranges() {
    if (!find_ranges(false)) throw Error("plot: the window from " + num(plot_.from) + " s holds no sample");
    empty_lanes_at_zero();
}

// Vertical scale: 10 mm per mV (5 or 2.5 when the largest lane would pass
// 40 mm), or 10 mm per a round number of ADC units.
void SvgPlot::choose_scale() {
    double span = 0;
    for (std::size_t i = 0; i < lo_.size(); ++i) {
        if (!error_lane_[i % nl_]) span = std::max(span, hi_[i] - lo_[i]);
    }
    if (calibrated_) {
        while (span * mm_per_mv_ > 40.0 && mm_per_mv_ > 2.5) mm_per_mv_ /= 2;
    } else {
        units_per_10mm_ = nice_at_least(std::max(1.0, span) / 2.5); // a lane spans at most 25 mm
    }
    mm_per_value_ = calibrated_ ? mm_per_mv_ : 10.0 / units_per_10mm_;
}

// The error gain: given, or the largest 1-2-5 step that keeps 99 % of the
// errors in the window within kErrorTypicalMm of the zero line (a few large
// ones, as at a record's start, would otherwise leave the rest unseen).
// Errors beyond kErrorClipMm are drawn clipped, and the legend says so. The
// ranges are then found again, the error lanes' with that gain.
void SvgPlot::choose_error_gain() {
    std::vector<double> errors;
    for (const auto& s : plot_.series) {
        if (s.error)
            each_sample(s, [&](std::size_t l, std::int16_t adu) { errors.push_back(std::fabs(value_of(s, l, adu))); });
    }
    double typical = 0;
    if (!errors.empty()) {
        const auto at = errors.begin() + static_cast<long>(errors.size() * 99 / 100);
        std::nth_element(errors.begin(), at, errors.end());
        typical = *at;
    }
    error_gain_ = plot_.error_gain > 0
                      ? plot_.error_gain
                      : (typical > 0 ? nice_at_most(kErrorTypicalMm / (typical * mm_per_value_)) : 1.0);
    error_limit_ = kErrorClipMm / mm_per_value_;
    std::fill(lo_.begin(), lo_.end(), HUGE_VAL), std::fill(hi_.begin(), hi_.end(), -HUGE_VAL);
    find_ranges(false), find_ranges(true);
    empty_lanes_at_zero();
}

// Each lead's lanes as high as its traces need, in whole 5 mm squares.
void SvgPlot::size_lanes() {
    lane_h_.assign(lo_.size(), 0.0), row_h_.assign(nleads_, 0.0);
    for (std::size_t i = 0; i < lo_.size(); ++i) {
        const double h = (hi_[i] - lo_[i]) * mm_per_value_ + 5.0;
        lane_h_[i] = std::min(60.0, std::max(10.0, std::ceil(h / 5.0) * 5.0));
        row_h_[i / nl_] += lane_h_[i];
    }
}

// The legend's texts, and a page wide enough for the title and the legend
// also when the window is short.
void SvgPlot::size_page() {
    // What 10 mm of an error lane stand for.
    const std::string error_scale = "x" + num(error_gain_) + ", 10 mm = " +
                                    (calibrated_ ? num(1000.0 * 10.0 / mm_per_mv_ / error_gain_) + " uV"
                                                 : num(units_per_10mm_ / error_gain_) + " ADC units") +
                                    (clipped_ ? ", clipped at " + num(kErrorClipMm) + " mm" : "");
    for (const auto& s : plot_.series) labels_.push_back(s.error ? s.label + " (" + error_scale + ")" : s.label);
    for (double h : row_h_) grid_h_ += h;
    plot_w_ = std::ceil(plot_.duration * kMmPerSecond / 5.0) * 5.0;
    grid_w_ = kLeft - 2.0 + plot_w_; // grid under the pulse too
    scale_ = calibrated_ ? "25 mm/s, " + num(mm_per_mv_) + " mm/mV"
                         : "25 mm/s, 10 mm = " + num(units_per_10mm_) + " ADC units (gain not known)";
    double legend_w = 2.0 + 3.2 * 0.6 * static_cast<double>(scale_.size()) + 6.0;
    for (const auto& label : labels_) legend_w += 18.0 + 3.2 * 0.6 * static_cast<double>(label.size());
    const double title_w = 2.0 + 4.2 * 0.62 * static_cast<double>(plot_.title.size());
    width_ = std::max({kLeft + plot_w_ + kRight, legend_w + 2.0, title_w + 2.0});
    height_ = kTop + grid_h_ + kBottom;
}

std::string SvgPlot::draw() {
    svg_.reserve(1 << 20);
    draw_page();
    draw_grid();
    draw_legend();
    double top = kGridY;
    for (std::size_t l = 0; l < nleads_; ++l) {
        draw_lead(l, top);
        top += row_h_[l];
    }
    draw_record_boundaries();
    draw_time_axis();
    svg_ += "</svg>\n";
    return std::move(svg_);
}

void SvgPlot::draw_page() {
    svg_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width_) + "mm\" height=\"" + num(height_) +
            "mm\" viewBox=\"0 0 " + num(width_) + " " + num(height_) +
            "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    svg_ += "<rect x=\"0\" y=\"0\" width=\"" + num(width_) + "\" height=\"" + num(height_) + "\" fill=\"#ffffff\"/>\n";
    svg_ += "<rect x=\"" + num(kGridX) + "\" y=\"" + num(kGridY) + "\" width=\"" + num(grid_w_) + "\" height=\"" +
            num(grid_h_) + "\" fill=\"#fff7f5\"/>\n";
}

// Grid: 1 mm lines, every fifth darker.
void SvgPlot::draw_grid() {
    std::string minor, major;
    for (int i = 0; i <= static_cast<int>(std::floor(grid_w_)); ++i) {
        const double x = kGridX + i; // x0 - gx is a whole number of 5 mm squares
        (i % 5 == 0 ? major : minor) += "M" + num(x) + " " + num(kGridY) + "V" + num(kGridY + grid_h_);
    }
    for (int i = 0; i <= static_cast<int>(std::floor(grid_h_)); ++i) {
        const double y = kGridY + i;
        (i % 5 == 0 ? major : minor) += "M" + num(kGridX) + " " + num(y) + "H" + num(kGridX + grid_w_);
    }
    svg_ += "<path d=\"" + minor + "\" stroke=\"#f4c7c3\" stroke-width=\"0.1\" fill=\"none\"/>\n";
    svg_ += "<path d=\"" + major + "\" stroke=\"#e3928b\" stroke-width=\"0.25\" fill=\"none\"/>\n";
}

// Title and legend.
void SvgPlot::draw_legend() {
    svg_ += "<text x=\"2\" y=\"6\" font-size=\"4.2\" font-weight=\"bold\" fill=\"#222\">" + escape(plot_.title) +
            "</text>\n";
    double lx = 2.0;
    svg_ += "<text x=\"" + num(lx) + "\" y=\"12\" font-size=\"3.2\" fill=\"#444\">" + escape(scale_) + "</text>\n";
    lx += 3.2 * 0.6 * static_cast<double>(scale_.size()) + 6.0;
    for (std::size_t i = 0; i < plot_.series.size(); ++i) {
        const PlotSeries& s = plot_.series[i];
        svg_ += "<path d=\"M" + num(lx) + " 11H" + num(lx + 8) + "\" stroke=\"" + s.colour + "\" stroke-width=\"" +
                num(std::max(0.6, s.width * 2)) + "\"/>\n";
        svg_ += "<text x=\"" + num(lx + 10) + "\" y=\"12\" font-size=\"3.2\" fill=\"#222\">" + escape(labels_[i]) +
                "</text>\n";
        lx += 14.0 + 3.2 * 0.6 * static_cast<double>(labels_[i].size()) + 4.0;
    }
}

// A lead's name, the line above its row, and each lane's marks and traces.
void SvgPlot::draw_lead(std::size_t l, double top) {
    svg_ += "<text x=\"3\" y=\"" + num(top + 4.5) + "\" font-size=\"3.6\" font-weight=\"bold\" fill=\"#222\">" +
            escape(plot_.leads[l].name) + "</text>\n";
    if (l > 0) {
        svg_ += "<path d=\"M" + num(kGridX) + " " + num(top) + "H" + num(kGridX + grid_w_) +
                "\" stroke=\"#b55a52\" stroke-width=\"0.45\"/>\n";
    }
    double lane_top = top;
    for (std::size_t lane = 0; lane < nl_; ++lane) {
        const double h = lane_h_[l * nl_ + lane];
        const double mid = lane_top + h / 2.0;
        const double centre = error_lane_[lane] ? 0.0 : (lo_[l * nl_ + lane] + hi_[l * nl_ + lane]) / 2.0;
        draw_lane_marks(lane, lane_top, h, mid);
        for (const auto& s : plot_.series) {
            if (static_cast<std::size_t>(s.lane) == lane) draw_trace(s, l, mid, centre);
        }
        lane_top += h;
    }
}

// An error lane's zero line and scale, or a calibration pulse.
void SvgPlot::draw_lane_marks(std::size_t lane, double lane_top, double h, double mid) {
    const double x0 = kLeft;
    if (error_lane_[lane]) {
        svg_ += "<path d=\"M" + num(x0) + " " + num(mid) + "H" + num(x0 + plot_w_) +
                "\" stroke=\"#777\" stroke-width=\"0.15\"/>\n";
        svg_ += "<text x=\"3\" y=\"" + num(mid + 1.0) + "\" font-size=\"2.6\" fill=\"#444\">error x" +
                num(error_gain_) + "</text>\n";
    } else {
        // Calibration pulse: 1 mV (or the scale unit) high, 0.2 s wide.
        const double pulse = calibrated_ ? mm_per_mv_ : 10.0;
        const double base = std::min(lane_top + h - 1.0, mid + pulse / 2);
        svg_ += "<path d=\"M" + num(x0 - 7.5) + " " + num(base) + "H" + num(x0 - 6) + "V" + num(base - pulse) + "H" +
                num(x0 - 1) + "V" + num(base) + "H" + num(x0 - 0.5) +
                "\" stroke=\"#222\" stroke-width=\"0.3\" fill=\"none\"/>\n";
    }
}

// Series s of lead l around the lane's middle; several samples per 0.1 mm
// keep each column's extremes in order.
void SvgPlot::draw_trace(const PlotSeries& s, std::size_t l, double mid, double centre) {
    const long long n = static_cast<long long>(s.samples.size() / nleads_);
    const long long a = std::max(first_, s.start_frame), b = std::min(last_, s.start_frame + n);
    if (a >= b) return;
    const double per_mm = plot_.rate / kMmPerSecond;
    const long long bucket = std::max(1LL, static_cast<long long>(per_mm / 10.0));
    auto at = [&](long long k) { return s.samples[static_cast<std::size_t>(k - s.start_frame) * nleads_ + l]; };
    std::string pts;
    auto add = [&](long long k) {
        pts += num(x_of(k)) + "," + num(mid - (value_of(s, l, at(k)) - centre) * mm_per_value_) + " ";
    };
    // One line for each stretch between gaps.
    const auto line = [&] {
        if (pts.empty()) return;
        svg_ += "<polyline fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"" + num(s.width) +
                "\" stroke-linejoin=\"round\" points=\"" + pts + "\"/>\n";
        pts.clear();
    };
    for (long long k = a; k < b; k += bucket) {
        const long long end = std::min(b, k + bucket);
        bool gap = false;
        for (long long j = k; j < end && !gap; ++j) gap = at(j) == kGapSample;
        if (gap) {
            for (long long j = k; j < end; ++j) {
                if (at(j) == kGapSample) line();
                else add(j);
            }
            continue;
        }
        long long kmin = k, kmax = k;
        for (long long j = k + 1; j < end; ++j) {
            if (at(j) < at(kmin)) kmin = j;
            if (at(j) > at(kmax)) kmax = j;
        }
        add(std::min(kmin, kmax));
        if (kmin != kmax) add(std::max(kmin, kmax));
    }
    line();
}

// Record boundaries: a dashed line across every lead, numbered.
void SvgPlot::draw_record_boundaries() {
    for (std::size_t r = 0; r < plot_.record_starts.size(); ++r) {
        const long long k = plot_.record_starts[r];
        if (k <= first_ || k >= last_) continue;
        const double x = x_of(k);
        svg_ += "<path d=\"M" + num(x) + " " + num(kGridY) + "V" + num(kGridY + grid_h_) +
                "\" stroke=\"#333\" stroke-width=\"0.3\" stroke-dasharray=\"1.5,1\"/>\n";
        svg_ += "<text x=\"" + num(x + 0.8) + "\" y=\"" + num(kGridY + 2.8) +
                "\" font-size=\"2.6\" fill=\"#333\">record " + std::to_string(r + 1) + "</text>\n";
    }
}

// Time axis: seconds of the recording.
void SvgPlot::draw_time_axis() {
    const double x0 = kLeft;
    for (int i = 0; i <= static_cast<int>(std::floor(plot_.duration)); ++i) {
        const double x = x0 + i * kMmPerSecond;
        if (x > x0 + plot_w_ + 0.01) break;
        svg_ += "<text x=\"" + num(x) + "\" y=\"" + num(kGridY + grid_h_ + 5.0) +
                "\" font-size=\"3\" text-anchor=\"middle\" fill=\"#444\">" + num(plot_.from + i) + " s</text>\n";
    }
}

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

std::string render_svg(const PlotContent& plot) { return SvgPlot(plot).draw(); }

} // namespace ecgtool
