// The stored format, frozen: the library's wavelet output and packed and
// restored record blocks must match the committed reference data byte for
// byte (tests/data/README.md says how the files were made).
#include <gtest/gtest.h>

#include "pins/reference_lines.hpp"
#include "support/reference_file.hpp"
#include "support/shared_data.hpp"

using namespace ecgdsp::pins;
using ecgdsp::testing::expect_reference;
using ecgdsp::testing::reference_path;

TEST(ReferenceData, InputIsTheCommittedOne) {
    EXPECT_EQ(read_input(reference_path(kInputFile)), make_input());
}

TEST(ReferenceData, WaveletTransformAtEveryLength) {
    expect_reference(kWaveletFile, wavelet_lines(read_input(reference_path(kInputFile))));
}

TEST(ReferenceData, PackedAndRestoredSyntheticRecords) {
    expect_reference(kRecordFile, record_lines(read_input(reference_path(kInputFile))));
}

TEST(ReferenceData, PackedAndRestoredRealRecords) {
    ECGDSP_SKIP_WITHOUT_SHARED_DATA();
    expect_reference(kRealRecordFile, real_record_lines());
}
