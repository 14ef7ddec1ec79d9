// Progress texts to the host's callback, for every layer that reports
// progress (whole-record filtering, packing and rebuilding of records).
#pragma once

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

// Calls funk(TP, text) only when both are non-null; TP is tested first.
inline void send_progress(void* TP, void* funk, char* text) {
    if (TP == nullptr || funk == nullptr) return;
    reinterpret_cast<ProgressCallback>(funk)(TP, text);
}

} // namespace ecgdsp
