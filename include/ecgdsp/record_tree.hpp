// Host-side helpers for C++ hosts, tests and tools: build, fill and free
// record trees of RecordNode, and a Store callback that copies a block into
// its node. Header-only: these belong to the host, not to the library's
// exported surface. Memory of nodes, lists, blocks and attribute texts is
// owned by the tree and freed by free_tree (or by NodePtr).
#ifndef ECGDSP_RECORD_TREE_HPP
#define ECGDSP_RECORD_TREE_HPP

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp::host {

// Room kept behind an attribute text for appended tokens.
constexpr int kAttrRoom = 64;

// Frees a whole tree. Iterative and without allocating, so that neither a
// deep tree nor low memory can make it fail: once a node's block is freed,
// its DataBuf links the nodes still to be freed.
inline void free_tree(RecordNode* root) noexcept {
    if (!root) return;
    std::free(root->DataBuf);
    root->DataBuf = nullptr;
    RecordNode* pending = root;
    while (pending) {
        RecordNode* node = pending;
        pending = static_cast<RecordNode*>(node->DataBuf);
        if (node->Children) {
            for (int i = 0; i < node->Children->Count; ++i) {
                RecordNode* child = node->Children->Items[i];
                if (!child) continue;
                std::free(child->DataBuf);
                child->DataBuf = pending;
                pending = child;
            }
            std::free(node->Children->Items);
            delete node->Children;
        }
        std::free(node->AttrText);
        delete node;
    }
}

struct TreeDeleter {
    void operator()(RecordNode* n) const noexcept { free_tree(n); }
};
using NodePtr = std::unique_ptr<RecordNode, TreeDeleter>;

// Replaces the node's block by a copy of bytes bytes at data (none for 0).
inline void set_data(RecordNode* node, const void* data, int bytes) {
    void* copy = nullptr;
    if (bytes > 0) {
        copy = std::malloc(static_cast<std::size_t>(bytes));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, data, static_cast<std::size_t>(bytes));
    }
    std::free(node->DataBuf);
    node->DataBuf = copy;
    node->DataLen = bytes > 0 ? bytes : 0;
}

// Replaces the attribute text, keeping room for appended tokens.
inline void set_attr(RecordNode* node, const std::string& text) {
    char* buf = static_cast<char*>(std::calloc(text.size() + kAttrRoom + 1, 1));
    if (!buf) throw std::bad_alloc();
    std::memcpy(buf, text.data(), text.size());
    std::free(node->AttrText);
    node->AttrText = buf;
    node->AttrLen = static_cast<int>(text.size());
}

// A node with the given name (truncated to fit), an empty child list, an
// empty attribute text with room, and a copy of the block.
inline NodePtr new_node(const std::string& name, const void* data = nullptr, int bytes = 0,
                        const std::string& attr = std::string()) {
    NodePtr node(new RecordNode{});
    std::strncpy(node->Name, name.c_str(), ECGDSP_NAME_SIZE - 1);
    node->Children = new RecordList{0, 0, nullptr};
    set_attr(node.get(), attr);
    set_data(node.get(), data, bytes);
    return node;
}

// Appends child to parent's list; the parent takes ownership.
inline RecordNode* add_child(RecordNode* parent, NodePtr child) {
    RecordList* list = parent->Children;
    if (list->Count == list->Capacity) {
        const int cap = list->Capacity ? list->Capacity * 2 : 4;
        void* items = std::realloc(list->Items, sizeof(RecordNode*) * static_cast<std::size_t>(cap));
        if (!items) throw std::bad_alloc();
        list->Items = static_cast<RecordNode**>(items);
        list->Capacity = cap;
    }
    list->Items[list->Count++] = child.get();
    return child.release();
}

// Removes child i from parent's list and frees its subtree.
inline void remove_child(RecordNode* parent, int index) {
    RecordList* list = parent->Children;
    RecordNode* gone = ListItem(list, index);
    for (int i = index; i + 1 < list->Count; ++i) list->Items[i] = list->Items[i + 1];
    --list->Count;
    free_tree(gone);
}

// A StoreCallback: the node's block becomes a copy of the library's block.
inline void ECGDSP_CALL store_into_node(RecordNode* node, short int* data, int bytes) {
    set_data(node, data, bytes);
}

} // namespace ecgdsp::host

#endif // ECGDSP_RECORD_TREE_HPP
