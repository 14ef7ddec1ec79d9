/*
 * Cuts a passing block to its overlap with [from_, to_) and appends the first kept_ channels of
 * those frames; blocks must come in order for the copy to be in order.
 */
#include "records/model/frame_window.hpp"

#include <algorithm>

namespace ecgtool {

FrameWindow::FrameWindow(int channels, std::pair<long long, long long> frames, int kept)
    : channels_(static_cast<std::size_t>(channels)),
      kept_(kept < 0 ? channels_ : std::min(channels_, static_cast<std::size_t>(kept))), from_(frames.first),
      to_(frames.second) {}

void FrameWindow::take(const std::int16_t* samples, std::size_t n, long long first) {
    // For the window [100, 300), 150 frames from 200 on give a = 200 and b = 300.
    const long long a = std::max(from_, first), b = std::min(to_, first + static_cast<long long>(n));
    if (a >= b) return;
    if (start_ < 0) start_ = a;
    for (long long k = a; k < b; ++k) {
        const std::int16_t* frame = samples + static_cast<std::size_t>(k - first) * channels_;
        samples_.insert(samples_.end(), frame, frame + kept_);
    }
}

} // namespace ecgtool
