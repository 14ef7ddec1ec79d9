// Access to the host's record tree: find a node by name, test and append an
// attribute token, copy a node's data block. The library never creates,
// deletes or re-links nodes; add_attr is its only change to a node.
#pragma once

#include <memory>

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

// Blocks of the library's allocator, of any byte count.
short* new_block(int bytes);  // zero-filled; bytes >= 0
void free_block(short* block) noexcept;

struct BlockDeleter {
    void operator()(short* block) const noexcept { free_block(block); }
};
using Block = std::unique_ptr<short, BlockDeleter>;

// The first node named name (exact, case-sensitive) in pre-order from node:
// the node itself, then each child's subtree in list order, the child count
// read again before every step. Null when there is none.
RecordNode* find_node(RecordNode* node, const char* name);

// 1 when token occurs in the node's attribute text as a plain substring,
// else 0. An empty token is absent.
int has_attr(const RecordNode* node, const char* token);

// Appends token and one blank to the attribute text unless it occurs there
// already, and sets AttrLen to the new length. The host keeps room.
void add_attr(RecordNode* node, const char* token);

// *len <- DataLen; frees *block (when non-null) and sets it to a new copy of
// the node's DataLen bytes, or to null for an empty block.
void copy_data(const RecordNode* node, short** block, int* len);

// copy_data into a block that frees itself.
inline Block copy_block(const RecordNode* node, int* len) {
    short* raw = nullptr;
    copy_data(node, &raw, len);
    return Block(raw);
}

} // namespace ecgdsp
