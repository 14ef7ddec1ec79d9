#include "records/formats/edf_text.hpp"

#include <cstdint>

#include "records/base/text_parse.hpp"

namespace ecgtool {

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one.
std::size_t utf8_at(const std::string& text, std::size_t i, std::uint32_t* code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    std::size_t len = 0;
    std::uint32_t c = 0, min = 0;
    if ((b & 0xE0) == 0xC0) len = 2, c = b & 0x1Fu, min = 0x80;
    else if ((b & 0xF0) == 0xE0) len = 3, c = b & 0x0Fu, min = 0x800;
    else if ((b & 0xF8) == 0xF0) len = 4, c = b & 0x07u, min = 0x10000;
    else return 0;
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return len;
}

// ASCII for U+00C0 .. U+017F, "" where none is given.
std::string latin_ascii(std::uint32_t c) {
    static const char* const latin1[64] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",  // C0
        "D", "N", "O", "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "TH", "ss", // D0
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // E0
        "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",  // F0
    };
    if (c >= 0xC0 && c <= 0xFF) return latin1[c - 0xC0];
    // Latin Extended-A: mostly pairs of a capital and a small letter.
    static const char base[] = "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLlNnNnNnnNnOoOoOo"
                               "\0\0RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x132) return "IJ";
        if (c == 0x133) return "ij";
        if (c == 0x152) return "OE";
        if (c == 0x153) return "oe";
        const char one = base[c - 0x100];
        return one ? std::string(1, one) : std::string();
    }
    return "";
}

// text rewritten code point by code point: keep(code) says whether a
// valid one stays as it is; replace(code, valid) gives the text for any
// other (valid false for a byte that starts no valid sequence, which is
// replaced alone).
template <class Keep, class Replace>
std::string rewritten(const std::string& text, bool* changed, Keep keep, Replace replace) {
    std::string out;
    out.reserve(text.size());
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        const std::size_t len = utf8_at(text, i, &c);
        if (len > 0 && keep(c)) {
            out.append(text, i, len);
        } else {
            out += replace(c, len > 0);
            any = true;
        }
        i += len ? len : 1;
    }
    if (changed) *changed = any;
    return out;
}

} // namespace

std::string edf_ascii(const std::string& text, bool* changed) {
    return rewritten(
        text, changed, [](std::uint32_t c) { return c >= 0x20 && c < 0x7F; },
        [](std::uint32_t c, bool valid) {
            const std::string ascii = valid ? latin_ascii(c) : std::string();
            return ascii.empty() ? std::string("?") : ascii;
        });
}

std::string annotation_utf8(const std::string& text, bool* changed) {
    return rewritten(
        text, changed, [](std::uint32_t c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; },
        [](std::uint32_t, bool) { return std::string("\xEF\xBF\xBD"); });
}

std::string edf_prefilter_text(double hp, double lp) {
    std::string out;
    if (hp > 0) out += "HP:" + format_number(hp) + "Hz";
    if (lp > 0) out += (out.empty() ? "" : " ") + std::string("LP:") + format_number(lp) + "Hz";
    return out;
}

} // namespace ecgtool
