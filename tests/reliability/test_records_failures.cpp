// Failures inside CompressEcgPackets and DeCompressEcgPackets: a failed
// allocation at each allocation, a progress callback or a Store that throws
// at each of its calls, a host that removes children during a callback, and
// a filter that fails. Whatever fails, the records stored before keep their
// new blocks and marks, and the failing record and all after it keep their
// block and attribute text as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "compress/record_nodes.hpp"
#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "support/alloc_seam.hpp"
#include "reliability/helpers.hpp"
#include "support/record_host.hpp"

using namespace ecgdsp;
using ecgdsp::host::NodePtr;
using ecgdsp::reliability::noise;

namespace {

struct HostError : std::runtime_error {
    HostError() : std::runtime_error("host callback failed") {}
};

// What a record's "Data" node holds, or that it has none.
struct RecordView {
    bool has_data = false;
    std::vector<unsigned char> bytes;
    std::string attr;
    int attr_len = 0;
    bool operator==(const RecordView& o) const {
        return has_data == o.has_data && bytes == o.bytes && attr == o.attr &&
               attr_len == o.attr_len;
    }
};

// The record shapes: the "Data" node below the record, the record itself,
// deeper down, or missing; marked or not; sizes with and without a tail,
// below one coefficient, empty, odd.
struct Shape {
    const char* path;  // names below the record, '/'-separated; "" = the record is "Data"
    int bytes;
    const char* attr;
};
const Shape kShapes[] = {
    {"Data", 1024, ""},          {"Info", 0, ""},        {"", 1600, "IntelFilter "},
    {"Sub/Data", 80, "abc"},     {"Data", 1030, "x "},   {"Data", 0, ""},
    {"Data", 63, ""},            {"Data", 4096, "IntelFilter "},
};
constexpr int kRecords = sizeof kShapes / sizeof kShapes[0];

NodePtr build_tree() {
    NodePtr root = host::new_node("Root");
    for (int r = 0; r < kRecords; ++r) {
        const Shape& s = kShapes[r];
        const std::vector<short> block = noise(static_cast<std::size_t>(s.bytes + 1) / 2, 20 + r);
        const std::string name = "Rec" + std::to_string(r + 1);
        if (s.path[0] == '\0') {
            host::add_child(root.get(), host::new_node("Data", block.data(), s.bytes, s.attr));
            continue;
        }
        RecordNode* at = host::add_child(root.get(), host::new_node(name));
        std::string path = s.path;
        for (std::size_t slash; (slash = path.find('/')) != std::string::npos;) {
            at = host::add_child(at, host::new_node(path.substr(0, slash)));
            path = path.substr(slash + 1);
        }
        host::add_child(at, host::new_node(path, block.data(), s.bytes, s.attr));
    }
    return root;
}

RecordView view(RecordNode* record) {
    RecordView v;
    RecordNode* data = find_node(record, "Data");
    if (!data) return v;
    v.has_data = true;
    const auto* p = static_cast<const unsigned char*>(data->DataBuf);
    v.bytes.assign(p, p + data->DataLen);
    v.attr = data->AttrText;
    v.attr_len = data->AttrLen;
    return v;
}

std::vector<RecordView> views(RecordNode* root) {
    std::vector<RecordView> out;
    for (int i = 0; i < root->Children->Count; ++i) out.push_back(view(root->Children->Items[i]));
    return out;
}

using RecordHost = ecgdsp::testing::BasicRecordHost<seam::Pause>;

// The host side of one call: fails or removes a child on request, and
// knows which record each stored "Data" node belongs to.
struct Host : RecordHost {
    RecordNode* root = nullptr;
    std::vector<int> alive;             // original index of each current child
    std::map<RecordNode*, int> record_of;  // "Data" node -> original record
    int throw_at_text = 0, throw_at_store = 0;
    int remove_at_text = 0, remove_index = 0;
    int in_progress = -1;         // loop index of the record in progress
    bool at_record_text = false;  // the text is the record's first one
    int removed_in = -2;          // loop index at the removal; -2: none
    bool removed_before_fetch = false;

    explicit Host(RecordNode* r) : root(r) {
        for (int i = 0; i < r->Children->Count; ++i) {
            alive.push_back(i);
            if (RecordNode* d = find_node(r->Children->Items[i], "Data")) record_of[d] = i;
        }
        progress.on_text = [this](const std::string& text) { text_sent(text); };
        on_store = [this](RecordNode*) {
            if (store_calls == throw_at_store) throw HostError();
        };
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    int texts_sent() const { return static_cast<int>(texts().size()); }
    bool stored(int record) const {
        for (const auto& s : stores)
            if (record_of.at(s.node) == record) return true;
        return false;
    }

private:
    void text_sent(const std::string& text) {
        // "... record i from n - " starts record i; its later texts extend it.
        const std::size_t rec = text.find("record ");
        int number = 0;
        if (rec != std::string::npos && std::sscanf(text.c_str() + rec, "record %d", &number) == 1)
            in_progress = number - 1;
        at_record_text = rec != std::string::npos && text.size() >= 3 &&
                         text.compare(text.size() - 3, 3, " - ") == 0;
        if (texts_sent() == throw_at_text) throw HostError();
        if (texts_sent() == remove_at_text) {
            const int index = remove_index < 0 ? root->Children->Count - 1 : remove_index;
            // The record in progress stays: the host keeps what the call works on.
            if (index == in_progress && !at_record_text) return;
            host::remove_child(root, index);
            alive.erase(alive.begin() + index);
            removed_in = in_progress;
            removed_before_fetch = at_record_text;
        }
    }
};

// Every record that is still there: its new state when it was stored, else
// its state before the call. With prefix set, the stored records are the
// first ones that hold a "Data" node.
void expect_records(const Host& h, const std::vector<RecordView>& before,
                    const std::vector<RecordView>& after, bool prefix, const char* what, int at) {
    bool gap = false;
    for (std::size_t i = 0; i < h.alive.size(); ++i) {
        const int r = h.alive[i];
        const RecordView now = view(h.root->Children->Items[i]);
        if (h.stored(r)) {
            EXPECT_TRUE(now == after[static_cast<std::size_t>(r)])
                << what << " " << at << ": stored record " << r + 1 << " differs";
            EXPECT_FALSE(prefix && gap) << what << " " << at << ": record " << r + 1;
        } else {
            EXPECT_TRUE(now == before[static_cast<std::size_t>(r)])
                << what << " " << at << ": record " << r + 1 << " changed without its Store"
                << " (attribute '" << now.attr << "', was '" << before[static_cast<std::size_t>(r)].attr
                << "')";
            if (before[static_cast<std::size_t>(r)].has_data) gap = true;
        }
    }
}

// The call under test, with the compressor's usual parameters.
struct Call {
    bool compress;
    double hp = 0.5;
    int run(Host& h) const { return compress ? h.compress(h.root, hp) : h.decompress(h.root); }
};

// The trees before and after a call that completes.
struct Trees {
    std::vector<RecordView> before, after;
    int texts = 0, stores = 0;
};

NodePtr input_tree(bool compress) {
    NodePtr root = build_tree();
    if (!compress) {  // reconstruction starts from packed blocks
        Host h(root.get());
        Call{true}.run(h);
    }
    return root;
}

Trees reference(const Call& call) {
    NodePtr root = input_tree(call.compress);
    Trees t;
    t.before = views(root.get());
    Host h(root.get());
    EXPECT_EQ(call.run(h), 1);
    t.after = views(root.get());
    t.texts = h.texts_sent();
    t.stores = h.store_calls;
    return t;
}

const char* name_of(const Call& c) { return c.compress ? "CompressEcgPackets" : "DeCompressEcgPackets"; }

class RecordFailures : public ::testing::TestWithParam<bool> {};

TEST_P(RecordFailures, AllocationFailureAtEachAllocation) {
    const Call call{GetParam()};
    const Trees ref = reference(call);
    NodePtr root = input_tree(call.compress);
    auto h = std::make_unique<Host>(root.get());
    const long points = seam::drive_failures([&] { EXPECT_EQ(call.run(*h), 1); },
                                             [&](long n) {
                                                 expect_records(*h, ref.before, ref.after, true,
                                                                "allocation", static_cast<int>(n));
                                                 root = input_tree(call.compress);
                                                 h = std::make_unique<Host>(root.get());
                                             });
    expect_records(*h, ref.before, ref.after, true, "completed", 0);
    EXPECT_EQ(h->store_calls, ref.stores);
    EXPECT_GE(points, ref.stores);  // at least one block per stored record
    seam::figure((std::string(name_of(call)) + " allocation points, tree of " +
                  std::to_string(kRecords) + " records")
                     .c_str(),
                 points);
}

TEST_P(RecordFailures, ProgressCallbackThrowingAtEachText) {
    const Call call{GetParam()};
    const Trees ref = reference(call);
    for (int k = 1; k <= ref.texts; ++k) {
        NodePtr root = input_tree(call.compress);
        Host h(root.get());
        h.throw_at_text = k;
        EXPECT_THROW(call.run(h), HostError) << k;
        EXPECT_EQ(h.texts_sent(), k);
        expect_records(h, ref.before, ref.after, true, "text", k);
    }
    seam::figure((std::string(name_of(call)) + " progress texts, each made to throw").c_str(),
                 ref.texts);
}

TEST_P(RecordFailures, StoreThrowingAtEachRecord) {
    const Call call{GetParam()};
    const Trees ref = reference(call);
    for (int k = 1; k <= ref.stores; ++k) {
        NodePtr root = input_tree(call.compress);
        Host h(root.get());
        h.throw_at_store = k;
        EXPECT_THROW(call.run(h), HostError) << k;
        EXPECT_EQ(h.store_calls, k);
        expect_records(h, ref.before, ref.after, true, "store", k);
    }
    seam::figure((std::string(name_of(call)) + " Store calls, each made to throw").c_str(),
                 ref.stores);
}

// The loop count is read once: a child removed during a callback makes the
// read of the last index fail with EListError. A removed record that was
// already done, or one not yet reached, shifts the later ones.
TEST_P(RecordFailures, HostRemovingChildrenDuringACallback) {
    const Call call{GetParam()};
    const Trees ref = reference(call);
    for (int remove_index : {-1, 0, 3}) {
        for (int k = 1; k <= ref.texts; ++k) {
            NodePtr root = input_tree(call.compress);
            Host h(root.get());
            h.remove_at_text = k;
            h.remove_index = remove_index;
            bool list_error = false;
            try {
                EXPECT_EQ(call.run(h), 1);
            } catch (const EListError& e) {
                list_error = true;
                EXPECT_EQ(e.Index, kRecords - 1);
                EXPECT_STREQ(e.what(), ("List index out of bounds (" +
                                        std::to_string(kRecords - 1) + ")").c_str());
            }
            // The last index is read after the removal unless the removal
            // came once the last record had been fetched.
            const bool removed = h.removed_in != -2;
            const bool last_read_after = h.removed_in < kRecords - 1 || h.removed_before_fetch;
            EXPECT_EQ(list_error, removed && last_read_after)
                << "removal of " << remove_index << " at text " << k;
            EXPECT_EQ(root->Children->Count, removed ? kRecords - 1 : kRecords);
            expect_records(h, ref.before, ref.after, !removed, "removal at text", k);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RecordFailures, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "Compress" : "DeCompress");
                         });

// A filter failure in the first unmarked record: the marked record before
// it is packed, the failing one keeps its block and gets no mark.
TEST(RecordFilterFailure, DivideByZeroInTheFilterLeavesTheRecordUnmarked) {
    const Trees ref = reference(Call{true});
    NodePtr root = build_tree();
    // The marked record 3 goes first: it needs no filter; record 1 does.
    std::swap(root->Children->Items[0], root->Children->Items[2]);
    Host h(root.get());
    const int original[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) h.alive[static_cast<std::size_t>(i)] = original[i];
    for (auto& [node, r] : h.record_of)
        if (r < 3) r = original[r];
    EXPECT_THROW(Call({true, 0.0}).run(h), DivideByZeroError);
    EXPECT_EQ(h.store_calls, 1);
    EXPECT_TRUE(h.stored(2));
    expect_records(h, ref.before, ref.after, true, "filter", 0);
}

} // namespace
