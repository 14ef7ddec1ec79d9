// The record loop shared by packing and rebuilding: each direct child of the
// root is one record (the child count read once); before record i its text
// (RecordText, dsp/progress_messages.hpp) is sent, then its first "Data" node, if
// any, goes to work(node, text).
#pragma once

#include "compress/record_nodes.hpp"
#include "dsp/progress_messages.hpp"
#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

template <typename Work>
int for_each_record(RecordNode* root, const char* verb, void* TP, void* funk, Work work) {
    if (root == nullptr) return 1;
    const int n = root->Children->Count;
    for (int i = 0; i < n; ++i) {
        RecordText record(verb, i, n);
        send_progress(TP, funk, record.text);
        RecordNode* data = find_node(ListItem(root->Children, i), "Data");
        if (data != nullptr) work(data, record.text);
    }
    return 1;
}

} // namespace ecgdsp
