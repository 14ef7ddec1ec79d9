// Progress texts to the host's callback, for every layer that reports
// progress (whole-record filtering, packing and rebuilding of records): the
// callback and every text it is sent.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

// Whether a text would reach the host: both TP and funk are non-null.
inline bool progress_wanted(const void* TP, const void* funk) { return TP != nullptr && funk != nullptr; }

// Calls funk(TP, text) only when both are non-null; TP is tested first.
inline void send_progress(void* TP, void* funk, char* text) {
    if (TP == nullptr || funk == nullptr) return;
    reinterpret_cast<ProgressCallback>(funk)(TP, text);
}

// Whole-record filtering, before channel c of ch: "Filtering - " and
// (c*100)/ch, the product in 32-bit arithmetic.
inline void send_filtering_text(void* TP, void* funk, int c, int ch) {
    if (!progress_wanted(TP, funk)) return;
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) * 100u);
    char text[40];
    std::snprintf(text, sizeof text, "Filtering - %d%%", static_cast<int>(product / ch));
    send_progress(TP, funk, text);
}

// The text of record i (from 0) of n, sent before the record and the start
// of its channel texts: verb + " record " + (i+1) + " from " + n + " - ".
// At most 57 characters.
struct RecordText {
    char text[200];
    RecordText(const char* verb, int i, int n) {
        std::snprintf(text, sizeof text, "%s record %d from %d - ", verb, i + 1, n);
    }
};

// Before channel c of a record: the record text, then c * 100 / 8 and " %".
inline void send_record_channel_text(void* TP, void* funk, const char* record_text, int c) {
    char text[200];
    std::snprintf(text, sizeof text, "%.150s%d %%", record_text, c * 100 / ECGDSP_RECORD_CHANNELS);
    send_progress(TP, funk, text);
}

// After the last channel of a packed record: the record text and " 100%".
inline void send_record_done_text(void* TP, void* funk, const char* record_text) {
    char text[500];
    std::snprintf(text, sizeof text, "%s 100%%", record_text);
    send_progress(TP, funk, text);
}

} // namespace ecgdsp
