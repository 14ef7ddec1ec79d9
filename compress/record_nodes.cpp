#include "compress/record_nodes.hpp"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace ecgdsp {

short* new_block(int bytes) {
    const std::size_t n = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    void* p = ::operator new(n);
    std::memset(p, 0, n);
    return static_cast<short*>(p);
}

void free_block(short* block) noexcept { ::operator delete(static_cast<void*>(block)); }

RecordNode* find_node(RecordNode* node, const char* name) {
    if (std::strcmp(node->Name, name) == 0) return node;
    // Pre-order with an explicit path instead of recursion, so that the
    // depth of the host's tree is not limited by the call stack. Each entry
    // is a node whose children are being visited and the next child index.
    std::vector<std::pair<RecordNode*, int>> path;
    path.emplace_back(node, 0);
    while (!path.empty()) {
        auto& [parent, next] = path.back();
        if (next >= parent->Children->Count) {  // count read before every step
            path.pop_back();
            continue;
        }
        RecordNode* child = ListItem(parent->Children, next++);
        if (std::strcmp(child->Name, name) == 0) return child;
        path.emplace_back(child, 0);
    }
    return nullptr;
}

int has_attr(const RecordNode* node, const char* token) {
    if (token[0] == '\0') return 0;
    return std::strstr(node->AttrText, token) != nullptr ? 1 : 0;
}

void add_attr(RecordNode* node, const char* token) {
    if (has_attr(node, token)) return;
    char* end = node->AttrText + std::strlen(node->AttrText);
    const std::size_t n = std::strlen(token);
    std::memcpy(end, token, n);
    end[n] = ' ';
    end[n + 1] = '\0';
    node->AttrLen = static_cast<int>(std::strlen(node->AttrText));
}

void copy_data(const RecordNode* node, short** block, int* len) {
    *len = node->DataLen;
    if (*block != nullptr) free_block(*block);
    *block = nullptr;
    if (*len != 0) {
        short* copy = new_block(*len);
        std::memcpy(copy, node->DataBuf, static_cast<std::size_t>(*len));
        *block = copy;
    }
}

} // namespace ecgdsp
