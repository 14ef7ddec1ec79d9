// The stored format, frozen: the library's wavelet output and packed and
// restored record blocks must match the committed reference data byte for
// byte (tests/data/README.md says how the files were made).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pins/reference_lines.hpp"
#include "support/real_records.hpp"

using namespace ecgdsp::pins;

namespace {

std::string data_file(const char* name) { return std::string(ECGDSP_TEST_DATA) + "/" + name; }

// Every committed entry is computed again and equal; nothing is missing.
void expect_matches(const char* file, const Lines& now) {
    const Lines committed = read_lines(data_file(file));
    ASSERT_FALSE(committed.empty()) << file << " missing or empty";
    std::map<std::string, std::string> want(committed.begin(), committed.end());
    ASSERT_EQ(want.size(), committed.size()) << file << " has repeated keys";
    EXPECT_EQ(now.size(), committed.size()) << file;
    for (const auto& [key, value] : now) {
        const auto it = want.find(key);
        if (it == want.end()) {
            ADD_FAILURE() << file << ": no committed entry for " << key;
            continue;
        }
        EXPECT_EQ(value, it->second) << file << ": " << key;
    }
}

} // namespace

TEST(ReferenceData, InputIsTheCommittedOne) {
    EXPECT_EQ(read_input(data_file(kInputFile)), make_input());
}

TEST(ReferenceData, WaveletTransformAtEveryLength) {
    expect_matches(kWaveletFile, wavelet_lines(read_input(data_file(kInputFile))));
}

TEST(ReferenceData, PackedAndRestoredSyntheticRecords) {
    expect_matches(kRecordFile, record_lines(read_input(data_file(kInputFile))));
}

TEST(ReferenceData, PackedAndRestoredRealRecords) {
    if (!ecgdsp::testing::real_records_available()) GTEST_SKIP() << "no shared data";
    expect_matches(kRealRecordFile, real_record_lines());
}
