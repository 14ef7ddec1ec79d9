// The record loop shared by packing and rebuilding: each direct child of the
// root is one record (the child count read once); before record i its text
// verb + " record " + (i+1) + " from " + n + " - " is sent, then its first
// "Data" node, if any, goes to work(node, text).
#pragma once

#include <cstdio>

#include "dsp/progress.hpp"
#include "compress/record_tree.hpp"
#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

template <typename Work>
int for_each_record(RecordNode* root, const char* verb, void* TP, void* funk, Work work) {
    if (root == nullptr) return 1;
    const int n = root->Children->Count;
    char text[200];
    for (int i = 0; i < n; ++i) {
        std::snprintf(text, sizeof text, "%s record %d from %d - ", verb, i + 1, n);
        send_progress(TP, funk, text);
        RecordNode* data = FindNode(ListItem(root->Children, i), "Data");
        if (data != nullptr) work(data, text);
    }
    return 1;
}

} // namespace ecgdsp
