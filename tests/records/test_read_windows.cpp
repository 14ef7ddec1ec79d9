// A window of a recording read alone (read_input with first_frame and
// end_frame) is the whole recording cut there: samples, wide values,
// annotations and start, for WFDB records of every layout and EDF+ files.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "records/base/notices.hpp"
#include "records/formats/format_table.hpp"
#include "support/shared_data.hpp"

namespace ecgtool {
namespace {

struct Window {
    std::string path; // under the shared data
    std::size_t first, end;
    std::string leads;
};

Recording read_window(const std::string& path, std::size_t first, std::size_t end, const std::string& leads) {
    InputRequest request;
    request.path = path;
    request.leads = leads;
    request.first_frame = first;
    request.end_frame = end;
    return read_input(request);
}

TEST(ReadWindows, AWindowIsTheWholeRecordingCut) {
    ECGDSP_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = ecgdsp::testing::shared_data_dir();
    const std::vector<Window> windows = {
        {"100", 100000, 100360, ""},
        {"100", 649990, 1000000, "V5"},     // an end past the last frame
        {"test01_00s.edf", 1234, 2500, ""}, // EDF+ with annotations in and out
        {"test01_00s.edf", 3999, 4000, "ECG 2"},
        {"test01_00s.edf", 4000, 4000, ""},              // empty, at the end
        {"wfdb/binformats", 1, 498, ""},                 // every fixed-layout format and 8's differences
        {"wfdb/flacformats", 37, 400, ""},               // FLAC, 24-bit values among them
        {"wfdb/mixedsignals", 3, 14001, ""},             // four samples per frame: starts inside a frame
        {"wfdb/test01_00s_skew", 10, 3990, ""},          // skew
        {"wfdb/03700181", 5, 70001, ""},                 // format 212 with samples per frame and skew
        {"wfdb/multi-segment/041s/041s", 900, 1500, ""}, // across segments
        {"wfdb/multi-segment/s25047/s25047-2704-05-04-10-44", 200000, 300000, ""}, // null segments
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.path + " [" + std::to_string(w.first) + ", " + std::to_string(w.end) + ")");
        const std::string path = data + "/" + w.path;
        const NoticeSink notices; // the readers' notes, not printed
        Recording cut = read_window(path, 0, SIZE_MAX, w.leads);
        keep_frames(cut, w.first, w.end);
        const Recording part = read_window(path, w.first, w.end, w.leads);
        EXPECT_EQ(part.samples, cut.samples);
        EXPECT_EQ(part.wide_samples, cut.wide_samples);
        EXPECT_EQ(part.channel_count(), cut.channel_count());
        EXPECT_EQ(part.base_time, cut.base_time);
        EXPECT_EQ(part.base_date, cut.base_date);
        ASSERT_EQ(part.annotations.size(), cut.annotations.size());
        for (std::size_t i = 0; i < part.annotations.size(); ++i) {
            EXPECT_DOUBLE_EQ(part.annotations[i].onset, cut.annotations[i].onset);
            EXPECT_EQ(part.annotations[i].text, cut.annotations[i].text);
        }
    }
}

} // namespace
} // namespace ecgtool
