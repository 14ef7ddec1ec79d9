// Annotations carried between formats: the text an EDF+ TAL gives each one
// and back, and the packed container's two forms (text fields up to
// version 4, the compact section after it), with annotators and every field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/base/error.hpp"
#include "records/formats/container.hpp"
#include "records/formats/container_annotations.hpp"
#include "records/formats/container_versions.hpp"
#include "records/formats/edf_annotations.hpp"

namespace ecgtool {
namespace {

Annotation make(double onset, int code, const std::string& text, int subtype = 0, int chan = 0, int num = 0,
                std::uint16_t annotator = 0, double duration = -1) {
    Annotation a;
    a.onset = onset, a.duration = duration, a.text = text, a.code = static_cast<std::uint8_t>(code);
    a.subtype = static_cast<std::int8_t>(subtype), a.chan = static_cast<std::uint8_t>(chan);
    a.num = static_cast<std::int8_t>(num), a.annotator = annotator;
    return a;
}

void expect_same(const Annotation& got, const Annotation& want) {
    EXPECT_EQ(got.onset, want.onset);
    EXPECT_EQ(got.duration < 0, want.duration < 0);
    if (want.duration >= 0) {
        EXPECT_EQ(got.duration, want.duration);
    }
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.subtype, want.subtype);
    EXPECT_EQ(got.chan, want.chan);
    EXPECT_EQ(got.num, want.num);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.annotator, want.annotator);
}

TEST(AnnotationsCarried, EdfTextOfEachAnnotationAndBack) {
    const struct {
        Annotation a;
        const char* text;
    } cases[] = {
        {make(0, 1, ""), "N"},
        {make(0, 28, "(AFIB"), "+ (AFIB"},
        {make(0, 5, "", 1, 0, 0), "V{1,0,0}"},
        {make(0, 5, "x y", -3, 255, -128), "V{-3,255,-128} x y"},
        {make(0, 22, "Calibration"), "Calibration"},           // a comment is its text
        {make(0, 22, "Beat marker test"), "Beat marker test"}, // "B" then a letter: no mnemonic
        {make(0, 22, "N is a name"), "\" N is a name"},        // would read as a beat
        {make(0, 22, "\""), "\" \""},
        {make(0, 22, ""), ""},
        {make(0, 14, " two blanks"), "~  two blanks"},
        {make(0, 15, ""), "[15]"},         // a code the table leaves unnamed
        {make(0, 22, "V{1,2}"), "V{1,2}"}, // braces of no fields: a comment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(edf_annotation_text(c.a), c.text);
        Annotation back;
        back.text = c.text;
        read_edf_annotation_text(back);
        expect_same(back, c.a);
    }
    // Texts of other writers read back as they were written.
    for (const char* other : {"Recording ends", "V{1,2,x}", "N{1,0,0}x", "[7", "T-wave", "A test"}) {
        Annotation a;
        a.text = other;
        read_edf_annotation_text(a);
        EXPECT_EQ(edf_annotation_text(a), other);
    }
}

RecordingHeader two_annotators() {
    RecordingHeader h;
    h.annotators = {"atr", "qrs"};
    h.annotations = {
        make(18.0 / 360, 28, "(N"),
        make(77.0 / 360, 1, ""),
        make(1e6 / 360, 5, "", 2, 1, -7),                   // a long interval, every field
        make(4.2, 22, "Beat marker test", 0, 0, 0, 0, 0.5), // not on a sample, with a duration
        make(0, 22, "gqrs", 0, 0, 0, 1),
        make(64.0 / 360, 1, "", 0, 0, 100, 1),
        make(10.0 / 360, 1, "", 0, 0, 100, 1), // out of order
        make(-1.0 / 360, 14, "before", 0, 0, 0, 1),
    };
    return h;
}

TEST(AnnotationsCarried, EveryContainerVersionKeepsThemWhole) {
    for (std::uint16_t version = oldest_container_version(); version <= newest_container_version(); ++version) {
        if (!container_capabilities(version).source_header) continue;
        SCOPED_TRACE(version);
        Container c;
        c.rate = 360, c.lp = 40, c.hp = 0.5, c.source = "r", c.version = version;
        ChannelInfo ch;
        ch.name = "MLII", ch.gain = 200;
        c.channels = {ch};
        c.header = two_annotators();
        const Bytes b = serialize_container(c);
        const Container back = parse_container(b.data(), b.size(), "x.pack");
        EXPECT_EQ(back.header.annotators, c.header.annotators);
        ASSERT_EQ(back.header.annotations.size(), c.header.annotations.size());
        for (std::size_t i = 0; i < c.header.annotations.size(); ++i) {
            SCOPED_TRACE(i);
            expect_same(back.header.annotations[i], c.header.annotations[i]);
        }
    }
}

TEST(AnnotationsCarried, CompactSectionIsSmallAndChecked) {
    RecordingHeader h;
    h.annotators = {"atr"};
    for (int i = 0; i < 1000; ++i) h.annotations.push_back(make((i * 300 + 18) / 360.0, 1, ""));
    const Bytes b = compact_annotation_bytes(h, 360);
    EXPECT_LE(b.size(), 1000u * 4 + 16); // flags, code and a two-byte interval each
    RecordingHeader back;
    EXPECT_EQ(read_compact_annotations(std::string(b.begin(), b.end()), 360, back), "");
    EXPECT_EQ(back.annotations.size(), 1000u);
    // Cut anywhere, or with a byte too many, or claiming more than it
    // holds: a problem, no annotation beyond the bytes.
    const std::string whole(b.begin(), b.end());
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{6}, whole.size() - 1}) {
        RecordingHeader r;
        EXPECT_NE(read_compact_annotations(whole.substr(0, cut), 360, r), "") << cut;
    }
    RecordingHeader r;
    EXPECT_NE(read_compact_annotations(whole + "x", 360, r), "");
    EXPECT_NE(read_compact_annotations(std::string("\x00\xff\xff\xff\xff\x0f", 6), 360, r), ""); // 2^32 claimed
}

} // namespace
} // namespace ecgtool
