#include "records/formats/edf_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "records/base/limits.hpp"

namespace ecgtool {

namespace {

constexpr double kDigitalMin = -32768, kDigitalMax = 32767;

// Each field the writer gives lies within kFieldError digital steps of the
// physical value it stands for: |field x gain - (d - baseline)| <=
// kFieldError at both extremes d. Read on the line through the fields,
// every physical value is then within half a step of the channel's, and the
// line crosses zero within half a step of the baseline.
constexpr double kFieldError = 0.499;
// Fields this near the physical values, in steps, are exact: what remains
// is the rounding of the division that gave them.
constexpr double kExact = 1e-9;
// Half a step, less a margin for the rounding of the bounds computed.
constexpr double kHalfStep = 0.5 - 1e-6;

struct Dimension {
    const char* name;
    double microvolts;
};
// In the order preferred when several are exact.
constexpr Dimension kVoltages[] = {{"uV", 1}, {"mV", 1e3}, {"V", 1e6}, {"nV", 1e-3}, {"kV", 1e9}};

// A gain per mV as a gain per unit of a voltage of `microvolts`; the
// writer and the reader convert alike, so that a gain read back gives the
// same fields.
double per_dimension(double per_mv, double microvolts) { return per_mv / 1000.0 * microvolts; }

// The fields of physical = (digital - baseline) / gain, gain per unit of
// the dimension; false when a figure does not fit.
bool fields_in(const std::string& dimension, double gain, long baseline, EdfCalibration* out,
               double digital_min = kDigitalMin, double digital_max = kDigitalMax) {
    const double lo = (digital_min - baseline) / gain, hi = (digital_max - baseline) / gain;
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

// Fields that give a channel without a calibration (physical = digital -
// baseline), as the reader takes them.
bool uncalibrated_fields(const std::string& dimension, double physical_min, double physical_max) {
    return dimension.empty() && physical_max - physical_min == kDigitalMax - kDigitalMin;
}

// Half the last place of the rounding that gave `text` as edf_figure shows
// it. edf_figure keeps every decimal that fits in eight characters before
// it drops trailing zeros, so at least those beside the integer part (with
// its sign, which a zero may have lost).
double half_place(const std::string& text) {
    const std::size_t point = text.find('.');
    const int shown = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    const int integer = point == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(point);
    const int width = std::strtod(text.c_str(), nullptr) == 0 ? 2 : integer;
    return 0.5 * std::pow(10.0, -std::max(shown, 7 - width));
}

// Narrows [lo, hi] to the gains (per unit of the dimension) at which the
// extreme `steps` from the baseline gives the field `text`: the physical
// value within the field's rounding of it, the field within kFieldError
// steps of the physical value. False when no gain does at all; bounds that
// cross leave the band empty (or, by a rounding, a single gain).
bool bound_gain(double steps, const std::string& text, double* lo, double* hi) {
    const double field = std::strtod(text.c_str(), nullptr);
    if (steps == 0) return field == 0; // the baseline at this extreme
    if (!(field * steps > 0)) return false;
    const double s = std::fabs(steps), f = std::fabs(field), half = half_place(text);
    *lo = std::max({*lo, (s - kFieldError) / f, s / (f + half)});
    *hi = std::min({*hi, (s + kFieldError) / f, f > half ? s / (f - half) : HUGE_VAL});
    return true;
}

// The band of gains (per unit of the dimension) that give both fields as
// the writer does at baseline; false when none can.
bool gain_band(const std::string& physical_min, const std::string& physical_max, long baseline, double* lo,
               double* hi) {
    *lo = 0, *hi = HUGE_VAL;
    return bound_gain(kDigitalMin - baseline, physical_min, lo, hi) &&
           bound_gain(kDigitalMax - baseline, physical_max, lo, hi);
}

// A decimal in [lo, hi] that `accepts`: the first rounding, by digits, of a
// gain in `nears` (in their order), else the decimal of fewest significant
// digits (the lowest among as many), up to 15 digits, whose counts of steps
// a double holds exactly; else the doubles nearest the middle.
template <class Accepts>
bool decimal_in(double lo, double hi, std::initializer_list<double> nears, const Accepts& accepts, double* out) {
    if (!(lo > 0 && lo <= hi && std::isfinite(hi))) return false;
    char buf[64];
    const auto accepted = [&](int digits, double v) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        const double g = std::strtod(buf, nullptr);
        return g >= lo && g <= hi && accepts(g) && (*out = g, true);
    };
    for (int digits = 1; digits <= 17; ++digits) {
        for (const double near : nears) {
            if (near > 0 && std::isfinite(near) && accepted(digits, near)) return true;
        }
    }
    const double top = std::floor(std::log10(hi));
    for (int digits = 1; digits <= 15; ++digits) {
        const double step = std::pow(10.0, top - digits + 1);
        const double first = std::ceil(lo / step), last = std::floor(hi / step);
        for (int j = 0; j < 64 && first + j <= last; ++j) {
            if (accepted(digits, (first + j) * step)) return true;
        }
    }
    const double middle = lo + (hi - lo) / 2;
    // At a tie of a field's rounding only a few doubles may give it.
    double up = middle, down = middle;
    for (int k = 0; k < 64; ++k, up = std::nextafter(up, HUGE_VAL), down = std::nextafter(down, 0.0)) {
        if (up <= hi && accepts(up)) return *out = up, true;
        if (down >= lo && accepts(down)) return *out = down, true;
    }
    return false;
}

} // namespace

std::string edf_figure(double v) {
    // Beyond eight digits nothing fits; below half the seventh decimal
    // place, v rounds to 0.
    if (!(std::fabs(v) < 1e8)) return "";
    if (std::fabs(v) < 4e-8) return "0";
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
        if (decimals == 7) {
            // Rounded to fewer decimals, v sheds those beyond the `fit`
            // that fit beside its integer part only where it lies within a
            // unit of that place of a multiple of it: where the 7-decimal
            // text has a 0 or 9 in the place after them.
            const int point = static_cast<int>(std::strchr(buf, '.') - buf);
            const int fit = 7 - point;
            const char next = fit >= 0 && fit < 6 ? buf[point + 1 + fit] : '0';
            if (next != '0' && next != '9') decimals = fit + 1;
        }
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
    if (uv <= 0 && ch.units.size() > 8) {
        return "units '" + ch.units + "' do not fit EDF's eight-character physical dimension";
    }
    // A voltage in the first dimension whose fields are exact, else in the
    // first whose fields' last places are the finest steps: the gains that
    // give those fields then lie nearest the channel's, and the gain read
    // back chooses the same dimension again.
    EdfCalibration best;
    double best_place = 0;
    bool found = false;
    const auto consider = [&](const std::string& dimension, double gain) {
        EdfCalibration c;
        if (!fields_in(dimension, gain, ch.baseline, &c) || c.error > kFieldError) return;
        double place = 0; // half the coarser last place, in steps
        if (ch.baseline != kDigitalMin) place = half_place(c.physical_min) * gain;
        if (ch.baseline != kDigitalMax) place = std::max(place, half_place(c.physical_max) * gain);
        // Places differ by powers of ten where they differ at all.
        const bool exact = c.error <= kExact, best_exact = found && best.error <= kExact;
        const bool before = !found || (exact && !best_exact) || (!exact && !best_exact && place < best_place / 2);
        if (before) {
            best = c;
            best_place = place;
            found = true;
        }
    };
    if (uv > 0) {
        const double per_mv = uv == 1000 ? ch.gain : ch.gain / uv * 1000;
        for (const Dimension& d : kVoltages) consider(d.name, per_dimension(per_mv, d.microvolts));
    } else {
        consider(ch.units, ch.gain);
    }
    const auto gain = [&] {
        return "gain " + limits::shown(uv > 0 ? ch.gain / uv * 1000 : ch.gain) +
               (uv > 0 ? " units/mV" : ch.units.empty() ? " (units without a name)" : " units/" + ch.units);
    };
    if (!found) return gain() + " does not fit EDF's eight-character physical range within half a digital step";
    if (uncalibrated_fields(best.dimension, std::strtod(best.physical_min.c_str(), nullptr),
                            std::strtod(best.physical_max.c_str(), nullptr))) {
        return gain() + " gives EDF the physical range of a channel without calibration (physical = digital - baseline)";
    }
    *out = best;
    return "";
}

bool edf_wide_calibration(const ChannelInfo& ch, long lowest, long highest, EdfCalibration* out,
                          EdfDigitalRange* range) {
    constexpr long kWideMin = -8388608, kWideMax = 8388607;
    // Extremes tried from the range's ends inward, as far as the values
    // allow: a gain of a short decimal gives exact fields within a few
    // steps; the tries bound the search where none does.
    constexpr long kTries = 1000;
    if (lowest > highest || lowest < kWideMin || highest > kWideMax) return false;
    const double uv = ch.microvolts_per_unit();
    const auto exact = [](double physical, double gain, std::string* text) {
        *text = edf_figure(physical);
        return !text->empty() && std::fabs(std::strtod(text->c_str(), nullptr) - physical) * gain <= 1e-6;
    };
    const auto in = [&](const std::string& dimension, double gain) {
        EdfCalibration c;
        c.dimension = dimension;
        EdfDigitalRange r;
        const double per = gain > 0 ? gain : 1;
        const auto physical = [&](long d) { return static_cast<double>(d - ch.baseline) / per; };
        r.max = kWideMax;
        while (r.max >= highest && kWideMax - r.max < kTries && !exact(physical(r.max), per, &c.physical_max)) --r.max;
        r.min = kWideMin;
        while (r.min <= lowest && r.min - kWideMin < kTries && !exact(physical(r.min), per, &c.physical_min)) ++r.min;
        if (r.max < highest || r.min > lowest || kWideMax - r.max >= kTries || r.min - kWideMin >= kTries) return false;
        *out = c;
        *range = r;
        return true;
    };
    // Where no extremes are exact (values near both ends of the range), the
    // whole range with the nearest fields: physical values within
    // kWideError steps, a millionth of the range (16-bit samples would lose
    // 256 steps).
    constexpr double kWideError = 16;
    EdfCalibration nearest;
    double nearest_error = kWideError;
    const auto whole = [&](const std::string& dimension, double gain) {
        EdfCalibration c;
        if (fields_in(dimension, gain, ch.baseline, &c, kWideMin, kWideMax) && c.error <= nearest_error)
            nearest = c, nearest_error = c.error;
    };
    if (!(ch.gain > 0)) return in("", 0); // physical = digital - baseline
    if (uv <= 0) {
        if (ch.units.size() > 8) return false;
        if (in(ch.units, ch.gain)) return true;
        whole(ch.units, ch.gain);
    } else {
        const double per_mv = uv == 1000 ? ch.gain : ch.gain / uv * 1000;
        for (const Dimension& d : kVoltages) {
            if (in(d.name, per_dimension(per_mv, d.microvolts))) return true;
        }
        for (const Dimension& d : kVoltages) whole(d.name, per_dimension(per_mv, d.microvolts));
    }
    if (nearest.physical_min.empty()) return false;
    *out = nearest;
    *range = EdfDigitalRange{kWideMin, kWideMax};
    return true;
}

bool edf_calibration_of(const std::string& dimension, double physical_min, double physical_max, ChannelInfo* ch) {
    // The fields as edf_figure shows them; other texts are another writer's.
    const std::string min_text = edf_figure(physical_min), max_text = edf_figure(physical_max);
    const auto same = [](const std::string& text, double value) {
        const double v = std::strtod(text.c_str(), nullptr);
        return !text.empty() && std::fabs(v - value) <= 1e-12 * std::max(1.0, std::fabs(value));
    };
    if (!same(min_text, physical_min) || !same(max_text, physical_max)) return false;
    const double lo = std::strtod(min_text.c_str(), nullptr), hi = std::strtod(max_text.c_str(), nullptr);
    if (!(hi > lo)) return false;
    const double zero = kDigitalMin - lo * ((kDigitalMax - kDigitalMin) / (hi - lo));
    if (!(std::fabs(zero) < 40000)) return false;
    if (uncalibrated_fields(dimension, lo, hi)) {
        if (lo != std::round(lo)) return false;
        ch->gain = 0;
        ch->baseline = static_cast<int>(kDigitalMin - lo);
        ch->units = "mV";
        return true;
    }
    // The line crosses zero nearest the baseline. The gains that give both
    // fields as the writer does form a band that holds the channel's gain;
    // the gain taken lies within half a step of every gain in the band
    // (anywhere in it where it is at most half a step wide). Gains g and g'
    // differ most at the extreme farther from the baseline, by
    // far x |g - g'| / g' steps of g.
    const long baseline = std::lround(zero);
    if (baseline < kDigitalMin || baseline > kDigitalMax) return false;
    double lo_gain = 0, hi_gain = 0; // per unit of the dimension
    if (!gain_band(min_text, max_text, baseline, &lo_gain, &hi_gain)) return false;
    const double far = std::max(std::fabs(kDigitalMin - baseline), kDigitalMax - baseline);
    const double from = std::max(lo_gain, hi_gain * far / (far + kHalfStep));
    const double to = std::min(hi_gain, lo_gain * far / (far - kHalfStep));
    ChannelInfo unit;
    unit.units = dimension;
    const double uv = unit.microvolts_per_unit(); // of the file's dimension
    const double to_channel = uv > 0 ? 1000 / uv : 1; // gain per unit of the dimension -> per mV
    // A gain whose fields in this dimension are these.
    const auto gives = [&](double g) {
        EdfCalibration c;
        return fields_in(dimension, uv > 0 ? per_dimension(g, uv) : g, baseline, &c) && c.error <= kFieldError &&
               c.physical_min == min_text && c.physical_max == max_text;
    };
    // The bounds as computed, a little wider: the fields decide at the
    // edges, where a gain that rounds a field at a tie is the band's only one.
    const double lowest = from * to_channel * (1 - 1e-12), highest = to * to_channel * (1 + 1e-12);
    // Preferably a rounding of the gain of the line through the fields, or
    // of the gain either field gives alone; else the shortest decimal.
    const double line = (kDigitalMax - kDigitalMin) / (hi - lo), from_min = (kDigitalMin - baseline) / lo,
                 from_max = (kDigitalMax - baseline) / hi;
    double gain = 0;
    if (!decimal_in(lowest, highest, {line * to_channel, from_min * to_channel, from_max * to_channel}, gives, &gain))
        return false;
    ch->gain = gain;
    ch->baseline = static_cast<int>(baseline);
    ch->units = uv > 0 ? "mV" : dimension;
    return true;
}

} // namespace ecgtool
