// Text rules of EDF+ files: header fields hold printable ASCII only, and
// annotations hold UTF-8 whose only control characters are tab, line feed
// and carriage return (0, 20 and 21 delimit them).
//
// ASCII transliteration of header text: letters with a diacritic lose it
// ("é" -> "e", "Å" -> "A"); ß -> "ss", Æ/æ -> "AE"/"ae", Œ/œ -> "OE"/"oe",
// Ø/ø -> "O"/"o", Þ/þ -> "TH"/"th", Ð/ð -> "D"/"d", Ł/ł -> "L"/"l"; any other
// character (also a control character or a byte that is not UTF-8) -> "?".
#pragma once

#include <string>

namespace ecgtool {

// text as printable ASCII by the rules above; *changed (when given) is set
// when anything was replaced.
std::string edf_ascii(const std::string& text, bool* changed = nullptr);

// text as valid UTF-8 fit for an annotation: each byte that does not start
// or continue a valid sequence, and each control character but tab, line
// feed and carriage return (the delimiting bytes 0, 20 and 21 among them),
// becomes U+FFFD. *changed is set when anything was replaced.
std::string annotation_utf8(const std::string& text, bool* changed = nullptr);

// ecgtool's own filtering in EDF+'s prefiltering notation: "HP:0.5Hz
// LP:40Hz" (a cut-off of 0 is left out; "" when both are).
std::string edf_prefilter_text(double hp, double lp);

} // namespace ecgtool
