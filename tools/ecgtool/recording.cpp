/*
 * Converts a gain's unit to microvolts by exact, case-sensitive match.
 */
#include "recording.hpp"

namespace ecgtool {

double ChannelInfo::microvolts_per_unit() const {
    if (units == "mV") return 1000.0;
    if (units == "uV" || units == "\xc2\xb5V") return 1.0;
    if (units == "V") return 1e6;
    return 0.0;
}

} // namespace ecgtool
