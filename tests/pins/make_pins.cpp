// Writes the reference data files into a directory (tests/data):
//   ecgdsp_make_pins DIR          the wavelet, record and filter files; those
//                                 of the real records too when the shared
//                                 data is there
//   ecgdsp_make_pins DIR --input  first writes the wavelet input anew
// Only for a deliberate change of an output: the tests compare the library
// against the committed files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "pins/reference_lines.hpp"
#include "support/reference_file.hpp"
#include "support/shared_data.hpp"

int main(int argc, char** argv) {
    using namespace ecgdsp::pins;
    using ecgdsp::testing::write_reference;
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--input") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [--input]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        if (argc == 3) write_input(dir + "/" + kInputFile, make_input());
        const auto input = read_input(dir + "/" + kInputFile);
        write_reference(dir, kWaveletFile, wavelet_lines(input));
        write_reference(dir, kRecordFile, record_lines(input));
        write_reference(dir, kFilterSyntheticFile, filter_synthetic_lines());
        const std::string missing = ecgdsp::testing::shared_data_missing();
        if (missing.empty()) {
            write_reference(dir, kRealRecordFile, real_record_lines());
            write_reference(dir, kFilterRecordFile, filter_record_lines());
        } else {
            std::fprintf(stderr, "shared data not found (%s): %s and %s left as they are\n", missing.c_str(),
                         kRealRecordFile.name, kFilterRecordFile.name);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
