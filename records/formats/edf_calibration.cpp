#include "records/formats/edf_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "records/base/limits.hpp"

namespace ecgtool {

namespace {

constexpr double kDigitalMin = -32768, kDigitalMax = 32767;

struct Dimension {
    const char* name;
    double microvolts;
};
// In the order preferred when several are exact.
constexpr Dimension kVoltages[] = {{"uV", 1}, {"mV", 1e3}, {"V", 1e6}, {"nV", 1e-3}, {"kV", 1e9}};

// The fields of physical = (digital - baseline) / gain, gain per unit of
// the dimension; false when a figure does not fit.
bool fields_in(const char* dimension, double gain, int baseline, EdfCalibration* out) {
    const double lo = (kDigitalMin - baseline) / gain, hi = (kDigitalMax - baseline) / gain;
    EdfCalibration c;
    c.dimension = dimension;
    c.physical_min = edf_figure(lo);
    c.physical_max = edf_figure(hi);
    if (c.physical_min.empty() || c.physical_max.empty()) return false;
    const double lo_back = std::strtod(c.physical_min.c_str(), nullptr);
    const double hi_back = std::strtod(c.physical_max.c_str(), nullptr);
    if (!(hi_back > lo_back)) return false;
    // Read back, physical values follow the line through the two fields:
    // the error is largest at one of its ends.
    c.error = std::max(std::fabs(lo_back - lo), std::fabs(hi_back - hi)) * gain;
    *out = c;
    return true;
}

// Narrows [lo, hi] to the gains g for which steps / g lies within half
// the last place of field's text (as edf_figure writes it); false when no
// positive gain does.
bool narrow_gain(double steps, double field, double* lo, double* hi) {
    const std::string text = edf_figure(field);
    if (text.empty()) return false;
    const std::size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    const double half = 0.5 * std::pow(10.0, -decimals);
    const double a = field - half, b = field + half;
    if (a <= 0 && b >= 0) return true; // a field about zero bounds nothing
    const double g1 = steps / a, g2 = steps / b;
    if (!(g1 > 0 && g2 > 0)) return false;
    *lo = std::max(*lo, std::min(g1, g2));
    *hi = std::min(*hi, std::max(g1, g2));
    return true;
}

} // namespace

std::string edf_figure(double v) {
    if (!std::isfinite(v)) return "";
    char buf[64];
    for (int decimals = 7; decimals >= 0; --decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        std::string s = buf;
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        if (s == "-0") s = "0";
        if (s.size() <= 8) return s;
    }
    return "";
}

std::string edf_calibration(const ChannelInfo& ch, EdfCalibration* out) {
    if (!(ch.gain > 0)) {
        out->dimension.clear();
        out->physical_min = edf_figure(kDigitalMin - ch.baseline);
        out->physical_max = edf_figure(kDigitalMax - ch.baseline);
        out->error = 0;
        return "";
    }
    const double uv = ch.microvolts_per_unit();
    EdfCalibration best;
    bool found = false;
    if (uv > 0) {
        for (const Dimension& d : kVoltages) {
            EdfCalibration c;
            if (fields_in(d.name, ch.gain / uv * d.microvolts, ch.baseline, &c) && (!found || c.error < best.error)) {
                best = c;
                found = true;
            }
        }
    } else if (ch.units.size() <= 8) {
        found = fields_in(ch.units.c_str(), ch.gain, ch.baseline, &best);
    } else {
        return "units '" + ch.units + "' do not fit EDF's eight-character physical dimension";
    }
    const std::string unit = uv > 0 ? "mV" : ch.units;
    const double shown_gain = uv > 0 ? ch.gain / uv * 1000 : ch.gain;
    if (!found || best.error > 0.5) {
        return "gain " + limits::shown(shown_gain) + " units/" + unit +
               " does not fit EDF's eight-character physical range within half a digital step";
    }
    *out = best;
    return "";
}

bool edf_calibration_of(const std::string& dimension, double physical_min, double physical_max, ChannelInfo* ch) {
    if (!(physical_max > physical_min)) return false;
    const double per_physical = (kDigitalMax - kDigitalMin) / (physical_max - physical_min);
    const double zero = kDigitalMin - physical_min * per_physical;
    if (!(std::fabs(zero) < 40000)) return false;
    ChannelInfo probe;
    probe.units = dimension;
    const double uv = probe.microvolts_per_unit(); // of the file's dimension
    double to_unit = 1; // gain per unit of the dimension -> per unit of the channel
    const bool uncalibrated = dimension.empty() && per_physical == 1.0;
    if (uncalibrated) {
        probe.units = "mV";
    } else if (uv > 0) {
        to_unit = 1000 / uv;
        probe.units = "mV";
    }
    const auto same = [](const std::string& field, double value) {
        const double v = std::strtod(field.c_str(), nullptr);
        return std::fabs(v - value) <= 1e-12 * std::max(1.0, std::fabs(value));
    };
    // The fields that gain and baseline give in the file's dimension (as the
    // writer computes them there), within half a step.
    const auto matches = [&](double gain, long baseline) {
        probe.gain = gain;
        probe.baseline = static_cast<int>(baseline);
        EdfCalibration c;
        if (gain == 0) {
            if (!edf_calibration(probe, &c).empty()) return false;
        } else if (!fields_in(dimension.c_str(), uv > 0 ? gain / 1000.0 * uv : gain, probe.baseline, &c) ||
                   c.error > 0.5) {
            return false;
        }
        return same(c.physical_min, physical_min) && same(c.physical_max, physical_max);
    };
    // The fields may put the zero up to half a step off the baseline that
    // gave them: the nearest integer and its neighbours. Each field alone
    // gives a gain for a baseline, and so does the range; the shortest
    // decimal near one of them that gives both fields is the gain.
    const long rounded = std::lround(zero);
    const auto found = [&] {
        ch->gain = probe.gain;
        ch->baseline = probe.baseline;
        ch->units = probe.units;
        return true;
    };
    if (uncalibrated) return matches(0, rounded) && found();
    const long baselines[] = {rounded, rounded - 1, rounded + 1};
    for (const long baseline : baselines) {
        if (baseline < -32768 || baseline > 32767) continue;
        const double from_range = per_physical, from_min = (kDigitalMin - baseline) / physical_min,
                     from_max = (kDigitalMax - baseline) / physical_max;
        for (int digits = 1; digits <= 17; ++digits) {
            for (const double g : {from_range, from_min, from_max}) {
                if (!(g > 0) || !std::isfinite(g)) continue;
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.*g", digits, g * to_unit);
                if (matches(std::strtod(buf, nullptr), baseline)) return found();
            }
        }
    }
    // Where a field lies at a rounding boundary, the gains that give both
    // fields form a band too narrow for those estimates to round into: the
    // band itself, each field bounding the gain to within half its last
    // place shown, and the shortest decimals inside it in turn.
    for (const long baseline : baselines) {
        if (baseline < -32768 || baseline > 32767) continue;
        double lo = 0, hi = HUGE_VAL; // gain per unit of the file's dimension
        if (!narrow_gain(kDigitalMin - baseline, physical_min, &lo, &hi) ||
            !narrow_gain(kDigitalMax - baseline, physical_max, &lo, &hi) || !(lo > 0 && lo <= hi && std::isfinite(hi)))
            continue;
        lo *= to_unit;
        hi *= to_unit;
        // Up to 15 digits, whose counts of steps a double holds exactly.
        for (int digits = 1; digits <= 15; ++digits) {
            const double step = std::pow(10.0, std::floor(std::log10(hi)) - digits + 1);
            const double first = std::ceil(lo / step), last = std::floor(hi / step);
            for (int j = 0; j < 64 && first + j <= last; ++j) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.*g", digits, (first + j) * step);
                if (matches(std::strtod(buf, nullptr), baseline)) return found();
            }
        }
    }
    return false;
}

} // namespace ecgtool
