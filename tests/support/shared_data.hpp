// The recordings of ../shared/data beside the repository (records 100 and
// test01_00s; see the README there). Tests that need them ask
// shared_data_present(): where they are missing the test skips, or, with
// ECGDSP_REQUIRE_SHARED_DATA=1 in the environment (as CI sets it), fails.
#pragma once

#include <string>

namespace ecgdsp::testing {

// The directory of the recordings.
std::string shared_data_dir();

// What is missing of the recordings the tests read ("" when nothing is);
// no test failure. For programs outside a test.
std::string shared_data_missing();

// Whether the recordings are there. Where they are not and the environment
// requires them, the running test fails here with what is missing.
bool shared_data_present();

// The same for the WFDB records of other writers in its wfdb/ folder.
bool wfdb_data_present();

} // namespace ecgdsp::testing

// Skips the running test, with the reason, where the recordings are missing
// (and fails it first where they are required).
#define ECGDSP_SKIP_WITHOUT_SHARED_DATA()                                                   \
    do {                                                                                    \
        if (!::ecgdsp::testing::shared_data_present())                                      \
            GTEST_SKIP() << "no recordings: " << ::ecgdsp::testing::shared_data_missing(); \
    } while (0)
