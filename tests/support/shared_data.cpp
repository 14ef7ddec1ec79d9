/*
 * Looks for the recordings by opening their files, and turns an absence into a plain false, on
 * which a test can skip, or also into a test failure when ECGDSP_REQUIRE_SHARED_DATA is exactly
 * "1".
 */
#include "support/shared_data.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace ecgdsp::testing {

std::string shared_data_dir() { return ECGDSP_SHARED_DATA; }

std::string shared_data_missing() {
    std::string missing;
    for (const char* name : {"100.hea", "100.dat", "test01_00s.hea", "test01_00s.dat", "test01_00s.edf"}) {
        const std::string path = shared_data_dir() + "/" + name;
        if (!std::ifstream(path, std::ios::binary)) missing += (missing.empty() ? "" : ", ") + path;
    }
    return missing;
}

bool shared_data_present() {
    const std::string missing = shared_data_missing();
    if (missing.empty()) return true;
    const char* required = std::getenv("ECGDSP_REQUIRE_SHARED_DATA");
    if (required != nullptr && std::string(required) == "1")
        ADD_FAILURE() << "missing " << missing << " (ECGDSP_REQUIRE_SHARED_DATA=1 requires them)";
    // Reached after a recorded failure as well, because ADD_FAILURE does not leave the function.
    return false;
}

bool wfdb_data_present() {
    const std::string folder = shared_data_dir() + "/wfdb";
    // This one header stands for the whole folder; its other files are not checked.
    if (std::ifstream(folder + "/binformats.hea")) return true;
    const char* required = std::getenv("ECGDSP_REQUIRE_SHARED_DATA");
    if (required != nullptr && std::string(required) == "1") ADD_FAILURE() << "missing " << folder;
    return false;
}

} // namespace ecgdsp::testing
