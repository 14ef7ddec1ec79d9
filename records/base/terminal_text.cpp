/*
 * Copies text while replacing whatever a terminal could act on with visible escapes. terminal_safe
 * passes printable ASCII directly, asks utf8_length about bytes from 0x80 up, and hands rejected
 * bytes to escape_byte.
 */
#include "records/base/terminal_text.hpp"

namespace ecgtool {

namespace {

void escape_byte(std::string& out, unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xF];
}

// Length of the valid UTF-8 sequence at text[i] (2 .. 4), or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    std::size_t n = 0;
    // The narrowed ranges refuse overlong forms and values above U+10FFFF: 0xE0 0x80 0xAF would be
    // a three-byte "/", and 0x80 is below the 0xA0 that 0xE0 requires.
    unsigned lo = 0x80, hi = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b == 0xE0) n = 3, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) n = 3;
    else if (b == 0xED) n = 3, hi = 0x9F; // no surrogates
    else if (b >= 0xEE && b <= 0xEF) n = 3;
    else if (b == 0xF0) n = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) n = 4;
    else if (b == 0xF4) n = 4, hi = 0x8F;
    // Checked before any later byte is read, so a sequence cut off by the end of the text counts
    // as invalid.
    if (n == 0 || i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

} // namespace

std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const std::size_t n = b >= 0x80 ? utf8_length(text, i) : 0;
        // U+0080 .. U+009F are the C1 controls (0xC2 0x80 .. 0xC2 0x9F).
        const bool c1 = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Only one byte is consumed, so 0xC2 0x9B becomes \xc2 and then \x9b, the second byte
        // being no valid start by itself.
        if (n == 0 || c1) {
            escape_byte(out, b);
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace ecgtool
