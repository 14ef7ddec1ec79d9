// Filter outputs held to committed bytes: FIdAll and SetData over a spread
// of parameters, on synthetic signals and on the real recordings beside the
// repository (the cases are in tests/pins/filter_lines.cpp). Any change of
// an output byte fails here. tests/data/README.md says how the files were
// made and how to regenerate them.
#include <gtest/gtest.h>

#include "pins/reference_lines.hpp"
#include "support/reference_file.hpp"
#include "support/shared_data.hpp"

using namespace ecgdsp::pins;

TEST(FilterReference, SyntheticSignalsKeepTheirBytes) {
    ecgdsp::testing::expect_reference(kFilterSyntheticFile, filter_synthetic_lines());
}

TEST(FilterReference, RealRecordingsKeepTheirBytes) {
    ECGDSP_SKIP_WITHOUT_SHARED_DATA();
    ecgdsp::testing::expect_reference(kFilterRecordFile, filter_record_lines());
}
