#include "records/base/decimal.hpp"

#include <charconv>
#include <cmath>

namespace ecgtool {

namespace {

// Zeros a plain number may add beyond its significant digits.
constexpr int kPlainZeros = 12;

// Digits of a value rid of its noise: at most this many significant ones.
constexpr std::size_t kMeantDigits = 12;

std::string chars(double v, std::chars_format f) {
    char buf[400]; // the longest fixed form of a double is 310 digits and a sign
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, f);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Significant digits of the shortest form: the scientific mantissa's.
std::size_t significant_digits(double v) {
    std::size_t digits = 0;
    for (char c : chars(v, std::chars_format::scientific)) {
        if (c == 'e') break;
        digits += c >= '0' && c <= '9';
    }
    return digits;
}

} // namespace

std::string shortest_decimal(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v); // the shorter of fixed and scientific
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string plain_decimal(double v) {
    if (!std::isfinite(v) || v == 0) return shortest_decimal(v);
    const std::string fixed = chars(v, std::chars_format::fixed);
    const std::size_t digits = significant_digits(v);
    std::size_t fixed_digits = 0;
    for (char c : fixed) fixed_digits += c >= '0' && c <= '9';
    return fixed_digits <= digits + kPlainZeros ? fixed : shortest_decimal(v);
}

double without_binary_noise(double v) {
    if (!std::isfinite(v) || v == 0) return v;
    char buf[40];
    const auto put = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    double rounded = v;
    std::from_chars(buf, put.ptr, rounded);
    // Only a value that rounding makes short was meant as a short decimal;
    // one that needs its digits keeps them.
    return significant_digits(rounded) <= kMeantDigits ? rounded : v;
}

} // namespace ecgtool
