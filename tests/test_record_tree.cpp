#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/record_nodes.hpp"
#include "ecgdsp/record_tree.hpp"

using namespace ecgdsp;
using host::add_child;
using host::new_node;
using host::NodePtr;

namespace {

// A record whose nodes carry their own tag as attribute text:
//   rec "Record"
//     info "Info"
//       leads "Leads"
//         deep "Data"      <- earlier subtree, deeper
//         extra "Extra"
//     data "Data"          <- later subtree, shallower
//       inner "Data"
//     lower "data", blank "Data ", longer "DataX"
struct Tree {
    NodePtr rec = new_node("Record", nullptr, 0, "rec");
    RecordNode* info = add_child(rec.get(), new_node("Info", nullptr, 0, "info"));
    RecordNode* leads = add_child(info, new_node("Leads", nullptr, 0, "leads"));
    RecordNode* deep = add_child(leads, new_node("Data", nullptr, 0, "deep"));
    RecordNode* extra = add_child(leads, new_node("Extra", nullptr, 0, "extra"));
    RecordNode* data = add_child(rec.get(), new_node("Data", nullptr, 0, "data"));
    RecordNode* inner = add_child(data, new_node("Data", nullptr, 0, "inner"));
    RecordNode* lower = add_child(rec.get(), new_node("data", nullptr, 0, "lower"));
    RecordNode* blank = add_child(rec.get(), new_node("Data ", nullptr, 0, "blank"));
    RecordNode* longer = add_child(rec.get(), new_node("DataX", nullptr, 0, "longer"));
};

std::string tag(const RecordNode* n) { return n ? n->AttrText : "null"; }

} // namespace

TEST(find_node, PreOrderFirstMatchExactNames) {
    Tree t;
    const struct {
        RecordNode* from;
        const char* name;
        const char* want;
    } cases[] = {
        {t.rec.get(), "Data", "deep"},    // earlier child's subtree wins, though deeper
        {t.data, "Data", "data"},         // the node itself before its descendants
        {t.info, "Data", "deep"},
        {t.rec.get(), "Record", "rec"},
        {t.rec.get(), "Extra", "extra"},  // after the first child of its parent
        {t.rec.get(), "data", "lower"},   // case-sensitive
        {t.rec.get(), "Data ", "blank"},  // trailing blank is part of the name
        {t.rec.get(), "DataX", "longer"},
        {t.rec.get(), "Dat", "null"},     // no prefix match
        {t.rec.get(), "DATA", "null"},
        {t.rec.get(), "", "null"},
        {t.extra, "Data", "null"},        // a leaf is tested by its own name only
        {t.extra, "Extra", "extra"},
    };
    for (const auto& c : cases) EXPECT_EQ(tag(find_node(c.from, c.name)), c.want) << c.name;
}

TEST(find_node, NearMissesOfDataDoNotMatch) {
    NodePtr rec = new_node("Record");
    for (const char* name : {"data", "Data ", "DataX", "DAta", " Data", "Dat"})
        add_child(add_child(rec.get(), new_node("Leads")), new_node(name));
    EXPECT_EQ(find_node(rec.get(), "Data"), nullptr);
}

TEST(find_node, DeepTreesNeedNoDeepCallStack) {
    NodePtr rec = new_node("Record");
    RecordNode* n = rec.get();
    for (int i = 0; i < 200000; ++i) n = add_child(n, new_node("Level"));
    RecordNode* leaf = add_child(n, new_node("Data"));
    EXPECT_EQ(find_node(rec.get(), "Data"), leaf);
    EXPECT_EQ(find_node(rec.get(), "Missing"), nullptr);
}

TEST(ChildList, IndexedReadIsBoundsChecked) {
    Tree t;
    EXPECT_EQ(ListItem(t.rec->Children, 1), t.data);
    for (int index : {-1, 5, 6, 1000}) {
        try {
            ListItem(t.rec->Children, index);
            ADD_FAILURE() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
            EXPECT_EQ(e.Index, index);
        }
    }
}

TEST(has_attr, PlainSubstringSearch) {
    const struct {
        const char* text;
        const char* token;
        int want;
    } cases[] = {
        {"IntelFilter ", "IntelFilter", 1},
        {"Raw IntelFilter Checked ", "IntelFilter", 1},
        {"xxIntelFilteryy", "IntelFilter", 1},  // inside a longer word
        {"", "IntelFilter", 0},
        {"intelfilter ", "IntelFilter", 0},
        {"Intel Filter ", "IntelFilter", 0},
        {"IntelFilte", "IntelFilter", 0},  // token longer than the text
        {"abc ", "", 0},                   // an empty token is absent
        {"", "", 0},
    };
    for (const auto& c : cases) {
        NodePtr n = new_node("Data", nullptr, 0, c.text);
        EXPECT_EQ(has_attr(n.get(), c.token), c.want) << '"' << c.text << "\" / \"" << c.token << '"';
    }
}

TEST(add_attr, AppendsTokenAndBlankOnceAndSetsLength) {
    const struct {
        const char* text;
        const char* want;
        int want_len;  // -1: AttrLen must stay untouched
    } cases[] = {
        {"", "IntelFilter ", 12},
        {"Raw ", "Raw IntelFilter ", 16},
        {"abc", "abcIntelFilter ", 15},
        {"Raw IntelFilter ", "Raw IntelFilter ", -1},
        {"xIntelFiltery", "xIntelFiltery", -1},
    };
    for (const auto& c : cases) {
        NodePtr n = new_node("Data", nullptr, 0, c.text);
        n->AttrLen = -77;  // never read; written only after an append
        add_attr(n.get(), "IntelFilter");
        EXPECT_STREQ(n->AttrText, c.want);
        EXPECT_EQ(n->AttrLen, c.want_len < 0 ? -77 : c.want_len) << c.text;
        add_attr(n.get(), "IntelFilter");  // a second append changes nothing
        EXPECT_STREQ(n->AttrText, c.want);
    }
}

TEST(copy_data, EmptyBlockAllocatesNothing) {
    NodePtr n = new_node("Data");
    short* block = new_block(10);  // the caller's old block is freed first
    int len = -1;
    copy_data(n.get(), &block, &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(block, nullptr);
}

TEST(copy_data, SixBytesGiveAPrivateCopy) {
    const short samples[3] = {-1, 2, 30000};
    NodePtr n = new_node("Data", samples, 6);
    short* block = nullptr;
    int len = 0;
    copy_data(n.get(), &block, &len);
    const Block owned(block);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(len, 6);
    EXPECT_NE(static_cast<void*>(block), n->DataBuf);
    EXPECT_EQ(std::memcmp(block, samples, 6), 0);
    block[0] = 123;
    EXPECT_EQ(static_cast<const short*>(n->DataBuf)[0], -1);
}

TEST(HostTree, RemovingAChildFreesItsSubtreeAndShiftsTheRest) {
    Tree t;
    host::remove_child(t.rec.get(), 0);  // the Info subtree
    EXPECT_EQ(t.rec->Children->Count, 4);
    EXPECT_EQ(ListItem(t.rec->Children, 0), t.data);
    EXPECT_EQ(tag(find_node(t.rec.get(), "Data")), "data");
    EXPECT_THROW(host::remove_child(t.rec.get(), 4), EListError);
}
