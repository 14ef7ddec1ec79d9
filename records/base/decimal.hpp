// Numbers as decimal text: the shortest digits that read back as the same
// double, with or without an exponent, and values computed from decimal
// header fields rid of the binary noise that their arithmetic leaves.
#pragma once

#include <string>

namespace ecgtool {

// The shortest text that reads back as v ("0.2", "1e+05", "3.9"); "nan",
// "inf" or "-inf" for those.
std::string shortest_decimal(double v);

// The same digits without an exponent ("100000", "0.00025") unless that
// would take more than twelve zeros beyond them (1e+20 and 1e-15 keep theirs).
std::string plain_decimal(double v);

// v rounded to 15 significant decimal digits when that leaves at most 12:
// a ratio of decimal values that arithmetic left an ulp off
// (3.9000000000000004, 0.9999999999999998) becomes the value meant (3.9, 1).
// A value whose digits are all its own (0.0039000002677958526) is kept, and
// so are NaN and infinities.
double without_binary_noise(double v);

} // namespace ecgtool
