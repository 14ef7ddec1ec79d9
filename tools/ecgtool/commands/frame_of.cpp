/*
 * Parses a command-line time into a frame number, either directly from the sN form or by folding
 * the colon-separated parts into seconds and rounding to the nearest frame.
 */
#include "commands/frame_of.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include "records/base/error.hpp"
#include "records/base/text_parse.hpp"

namespace ecgtool {

long long frame_of(const std::string& text, double frequency, const char* option) {
    // Always throws, so code after a bad() call may dereference the value just tested.
    const auto bad = [&] {
        throw UsageError(std::string("--") + option + ": '" + text + "' is no time ([[h:]m:]s, or sN for frame N)");
    };
    if (!text.empty() && text.front() == 's') {
        const auto n = parse_integer(std::string_view(text).substr(1));
        if (!n || *n < 0) bad();
        return *n;
    }
    double seconds = 0;
    std::size_t pos = 0;
    int parts = 0;
    while (true) {
        const std::size_t colon = text.find(':', pos);
        const std::string part = text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        // Only the last part may have a fraction; parts before a colon must be integers.
        const auto v = colon == std::string::npos        ? parse_number(part)
                       : parse_integer(part).has_value() ? std::optional<double>(*parse_integer(part))
                                                         : std::nullopt;
        if (!v || *v < 0 || ++parts > 3) bad();
        // "1:02:03.5" runs 1, 62, 3723.5 seconds, which at 500 Hz is frame 1861750.
        seconds = seconds * 60 + *v;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    const double frame = std::floor(seconds * frequency + 0.5);
    // The negated comparison also refuses NaN, and the bound keeps the cast within long long.
    if (!(frame < 9e18)) bad();
    return static_cast<long long>(frame);
}

} // namespace ecgtool
