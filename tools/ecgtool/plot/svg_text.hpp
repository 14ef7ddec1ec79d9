// The text of SVG documents: numbers and escaped strings.
#pragma once

#include <cstdio>
#include <string>

namespace ecgtool::svg {

// v with at most two decimals, trailing zeros left out ("12.5", "3", "0").
inline std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// s with <, >, & and " escaped and control characters left out.
inline std::string escape(const std::string& s) {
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

} // namespace ecgtool::svg
