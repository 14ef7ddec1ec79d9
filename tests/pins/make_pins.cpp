// Writes the reference data files into a directory (tests/data):
//   ecgdsp_make_pins DIR          the wavelet and record files; the real
//                                 records' file too when the shared data
//                                 is there
//   ecgdsp_make_pins DIR --input  first writes the wavelet input anew
// Only for a deliberate change of the stored format: the tests compare the
// library against the committed files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "pins/reference_lines.hpp"
#include "support/real_records.hpp"

int main(int argc, char** argv) {
    using namespace ecgdsp::pins;
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--input") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [--input]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        if (argc == 3) write_input(dir + "/" + kInputFile, make_input());
        const auto input = read_input(dir + "/" + kInputFile);
        write_lines(dir + "/" + kWaveletFile,
                    "Wavelet transform (4 levels) of the first n values of wavelet_input.txt.\n"
                    "Written by ecgdsp_make_pins; see README.md.",
                    wavelet_lines(input));
        write_lines(dir + "/" + kRecordFile,
                    "Packed and restored record blocks made from wavelet_input.txt.\n"
                    "Written by ecgdsp_make_pins; see README.md.",
                    record_lines(input));
        if (ecgdsp::testing::real_records_available())
            write_lines(dir + "/" + kRealRecordFile,
                        "Packed and restored record blocks of records 100 and test01_00s.\n"
                        "Written by ecgdsp_make_pins; see README.md.",
                        real_record_lines());
        else
            std::fprintf(stderr, "shared data not found: %s left as it is\n", kRealRecordFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
