// The record loop shared by packing and rebuilding: each direct child of the
// root is one record (the child count read once); before record i its text
// verb + " record " + (i+1) + " from " + n + " - " is sent, then its first
// "Data" node, if any, goes to work(node, text). And the channel texts that
// both send within a record.
#pragma once

#include <cstdio>

#include "compress/record_tree.hpp"
#include "dsp/progress.hpp"
#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

// Sends the text of channel c of a record: the record text, then c * 100 / 8
// and " %". Record texts hold at most 57 characters, so nothing is cut.
inline void send_channel_text(void* TP, void* funk, const char* record_text, int c) {
    char text[200];
    std::snprintf(text, sizeof text, "%.150s%d %%", record_text, c * 100 / ECGDSP_RECORD_CHANNELS);
    send_progress(TP, funk, text);
}

template <typename Work>
int for_each_record(RecordNode* root, const char* verb, void* TP, void* funk, Work work) {
    if (root == nullptr) return 1;
    const int n = root->Children->Count;
    char text[200];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "%s record %d from %d - ", verb, i + 1, n);
        send_progress(TP, funk, text);
        RecordNode* data = find_node(ListItem(root->Children, i), "Data");
        if (data != nullptr) work(data, text);
    }
    return 1;
}

} // namespace ecgdsp
