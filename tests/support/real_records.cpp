/*
 * Parses a WFDB header, unpacks the one signal file it names into interleaved 16-bit samples, and
 * shapes the result for the library's tests. The header comes first because its counts and format
 * decide how many bytes the signal file must hold and how they are split. The two record functions
 * then take the ADC zeros off, and as_eight_channels spreads the signals over eight channels. A
 * failed read travels on as a record with no signals and no samples.
 */
#include "support/real_records.hpp"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/shared_data.hpp"

namespace ecgdsp::testing {

namespace {

// A record that failed to load passes through unchanged: without samples the loop body, with its
// modulo by signals = 0, does not run.
RealRecord zero_removed(RealRecord r) {
    for (std::size_t i = 0; i < r.samples.size(); ++i)
        r.samples[i] = static_cast<short>(r.samples[i] - r.adc_zero[i % static_cast<std::size_t>(r.signals)]);
    return r;
}

} // namespace

RealRecord read_wfdb_record(const std::string& base) {
    std::ifstream hea(base + ".hea");
    RealRecord r;
    int frames = 0, format = 0;
    std::string line, file;
    while (std::getline(hea, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // While signals is still 0 the record line has not been read.
        if (r.signals == 0) {
            std::string name;
            fields >> name >> r.signals >> r.rate >> frames;
            continue;
        }
        // file format gain resolution zero ...
        std::string this_file, gain;
        int this_format = 0, resolution = 0, zero = 0;
        fields >> this_file >> this_format >> gain >> resolution >> zero;
        // The first signal line sets the file and format that later ones must repeat.
        if (r.adc_zero.empty()) file = this_file, format = this_format;
        if (!fields || this_file != file || this_format != format) return {};
        r.adc_zero.push_back(zero);
    }
    if (r.signals <= 0 || static_cast<int>(r.adc_zero.size()) != r.signals || frames <= 0) return {};
    std::ifstream dat(base.substr(0, base.find_last_of('/') + 1) + file, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(dat)), {});
    const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(r.signals);
    if (format == 16 && b.size() >= 2 * n) {
        // n counts samples over all signals; a longer file is accepted and its surplus ignored.
        for (std::size_t i = 0; i < n; ++i) r.samples.push_back(static_cast<short>(b[2 * i] | b[2 * i + 1] << 8));
    } else if (format == 212 && b.size() >= (n + 1) / 2 * 3) {
        // Two 12-bit two's complement samples in three bytes.
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* p = &b[i / 2 * 3];
            const int s = i % 2 == 0 ? p[0] | (p[1] & 0x0f) << 8 : p[2] | (p[1] & 0xf0) << 4;
            // Values from 2048 up are negative: 4095 becomes -1.
            r.samples.push_back(static_cast<short>(s >= 2048 ? s - 4096 : s));
        }
    } else {
        return {};
    }
    return r;
}

RealRecord record_100() { return zero_removed(read_wfdb_record(shared_data_dir() + "/100")); }

RealRecord record_test01_00s() { return zero_removed(read_wfdb_record(shared_data_dir() + "/test01_00s")); }

// Needs signals > 0 and frames no larger than r.frames(). With 2 signals, channels 0, 2, 4 and 6
// carry signal 0.
std::vector<short> as_eight_channels(const RealRecord& r, int frames) {
    std::vector<short> block(static_cast<std::size_t>(frames) * 8);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < 8; ++c)
            block[static_cast<std::size_t>(8 * k + c)] =
                r.samples[static_cast<std::size_t>(k * r.signals + c % r.signals)];
    return block;
}

} // namespace ecgdsp::testing
