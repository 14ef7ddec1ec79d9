// Strict number parsing shared by the header reader and the command line.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/base/decimal.hpp"

namespace ecgtool {

// The whole text as a decimal integer / finite number, or nothing.
inline std::optional<long long> parse_integer(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

inline std::optional<double> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (!(v - v == 0.0)) return std::nullopt; // inf or nan
    return v;
}

// A field of a line split on blanks and tabs, and where it ends.
struct TextField {
    std::string_view text;
    std::size_t end; // offset just past the field in its line
};

// Splits on blanks and tabs.
inline std::vector<TextField> split_fields(std::string_view line) {
    std::vector<TextField> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back({line.substr(i, j - i), j});
        i = j;
    }
    return out;
}

// Shortest text that reads back as the same double (decimal.hpp).
inline std::string format_number(double v) { return shortest_decimal(v); }

} // namespace ecgtool
