#include "records/model/recording.hpp"

#include <algorithm>

namespace ecgtool {

double ChannelInfo::microvolts_per_unit() const {
    if (units == "mV") return 1000.0;
    if (units == "uV" || units == "\xc2\xb5V") return 1.0;
    if (units == "V") return 1e6;
    if (units == "nV") return 1e-3;
    if (units == "kV") return 1e9;
    return 0.0;
}

void add_prefiltering(Recording& rec, const std::string& stage) {
    if (stage.empty()) return;
    for (auto& ch : rec.channels) ch.prefilter += (ch.prefilter.empty() ? "" : " ") + stage;
}

std::size_t SampleSource::read(std::int16_t* out, std::size_t frames) {
    const std::size_t nch = rec_.channels.size();
    frames = std::min(frames, rec_.frames() - next_);
    std::copy_n(rec_.samples.data() + next_ * nch, frames * nch, out);
    next_ += frames;
    return frames;
}

} // namespace ecgtool
