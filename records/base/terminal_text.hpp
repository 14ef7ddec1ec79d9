// Text from files and from the command line made safe for a terminal: its
// control characters shown as \xHH, so that a channel name or a path can
// neither move the cursor, retitle the window nor split a one-line message.
#pragma once

#include <string>
#include <string_view>

namespace ecgtool {

// text with every C0 control character (newline and tab included), DEL,
// every C1 control character (U+0080 .. U+009F) and every byte that is not
// part of valid UTF-8 written as \xHH, one escape per byte. Printable ASCII
// and valid UTF-8 pass unchanged.
std::string terminal_safe(std::string_view text);

} // namespace ecgtool
