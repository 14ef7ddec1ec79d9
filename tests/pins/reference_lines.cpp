/*
 * Computes the pinned entries by running the library on the input. Wavelet entries come from
 * calling the transform directly on prefixes of the input. Record entries come from a small tree
 * that is packed, encoded as text, restored in place and encoded again. Block sizes are counted in
 * bytes and wavelet lengths in values. The wavelet and record functions throw on an input that is
 * too short, so a missing input file cannot turn into reference data.
 */
#include "pins/reference_lines.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dsp/wavelet.hpp"
#include "ecgdsp/ecgdsp.h"
#include "ecgdsp/record_tree.hpp"
#include "support/real_records.hpp"
#include "support/record_host.hpp"
#include "support/shared_data.hpp"

namespace ecgdsp::pins {

namespace {

// Also the longest prefix wavelet_lines takes, so its check against this keeps input.begin() + n
// inside the vector.
constexpr std::size_t kInputLength = 5000;
constexpr int kLevels = 4;

// n is the number of bytes hashed and count the number printed. For 300 shorts, 600 bytes are
// hashed and the text ends in "of 300 values".
std::string hash_of(const unsigned char* p, std::size_t n, const char* unit, std::size_t count) {
    return "fnv1a64 " + testing::fnv1a64_hex(p, n) + " of " + std::to_string(count) + " " + unit;
}

// Up to 256 values in full, else the hash of their little-endian bytes.
std::string encode_values(const std::vector<short>& v) {
    const std::vector<unsigned char> le = testing::le16_bytes(v);
    if (v.size() > 256) return hash_of(le.data(), le.size(), "values", v.size());
    std::string out = "values " + std::to_string(v.size());
    for (short s : v) out += " " + std::to_string(s);
    return out;
}

// Up to 512 bytes in hex, else their hash.
std::string encode_bytes(const unsigned char* p, std::size_t n) {
    if (n > 512) return hash_of(p, n, "bytes", n);
    // An empty block gives "bytes 0 " with the blank at its end, which is part of the entry.
    std::string out = "bytes " + std::to_string(n) + " ";
    for (std::size_t i = 0; i < n; ++i) {
        // High half first, so the byte 0xa5 is written as "a5".
        out += "0123456789abcdef"[p[i] >> 4];
        out += "0123456789abcdef"[p[i] & 0xf];
    }
    return out;
}

std::string encode_block(const RecordNode* node) {
    const testing::Bytes b = testing::bytes_of(node);
    return encode_bytes(b.data(), b.size());
}

// Zero levels of the unmarked records' baseline stage.
double kZeroLevels[8] = {0, 12.5, -40, 100, -3, 7.25, 1024, -512};

// Packs a one-record tree holding bytes, then restores it.
void pack_and_restore(Lines& out, const std::string& key, const unsigned char* bytes, int n,
                      const std::string& attr, int pps, double* zero) {
    // The tree owns the record and data only points into it, so root has to outlive both encodings
    // below.
    host::NodePtr root = host::new_node("Root");
    RecordNode* data = testing::add_record(root.get(), bytes, n, attr);
    CompressEcgPackets(root.get(), 40.0, 0.5, pps, zero, nullptr, nullptr, host::store_into_node);
    // Encoded before the restore, because both calls work on the same node and the packed block is
    // gone afterwards.
    out.emplace_back(key + " packed", encode_block(data));
    DeCompressEcgPackets(root.get(), nullptr, nullptr, host::store_into_node);
    out.emplace_back(key + " restored", encode_block(data));
}

// The three ways a record reaches the packer.
void pack_variants(Lines& out, const std::string& key, const unsigned char* bytes, int n, int pps) {
    pack_and_restore(out, key + " marked", bytes, n, "IntelFilter ", pps, nullptr);
    pack_and_restore(out, key + " unmarked", bytes, n, "", pps, kZeroLevels);
    pack_and_restore(out, key + " unmarked-nozero", bytes, n, "Raw ", pps, nullptr);
}

// A view in the host's byte order, not a copy: it holds only while v is alive and not resized. It
// may be null for an empty v.
const unsigned char* bytes_of(const std::vector<short>& v) {
    return reinterpret_cast<const unsigned char*>(v.data());
}

// Little-endian bytes of the input repeated to n bytes.
std::vector<short> repeat(const std::vector<short>& input, int n) {
    // Rounded up to whole values: n = 15 gives 8 shorts, or 16 bytes, of which the caller passes
    // on 15. The modulo below needs a non-empty input once n is above 0, which the length check in
    // record_lines ensures.
    std::vector<short> v(static_cast<std::size_t>(n + 1) / 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = input[i % input.size()];
    return v;
}

} // namespace

std::vector<short> make_input() {
    // A slow and a fast triangle wave, a pseudo-random part (a 32-bit LCG)
    // and, every 251 values, a full-scale value of alternating sign, so
    // that the transform's rounding and saturation are both reached.
    std::vector<short> v(kInputLength);
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same sequence on
    // every platform.
    std::uint32_t lcg = 12345;
    for (std::size_t i = 0; i < v.size(); ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        // Period 400: -6000 at 0, up to 5940 at 199, 6000 at 200, then down to -5940 at 399.
        const int slow = static_cast<int>(i % 400) < 200 ? static_cast<int>(i % 400) * 60 - 6000
                                                         : 18000 - static_cast<int>(i % 400) * 60;
        // Climbs from -2100 to 1800 over 14 values, then drops straight back.
        const int fast = static_cast<int>(i % 14) * 300 - 2100;
        // The upper 16 bits, reduced to -1000 .. 1000. The three parts together stay within -9100
        // .. 8800, so the sum fits a short and only the next line reaches full scale.
        const int rnd = static_cast<int>(lcg >> 16) % 2001 - 1000;
        int x = slow + fast + rnd;
        // Replaces the sum: i = 250 gives 32767, i = 501 gives -32768, and so on in turn.
        if (i % 251 == 250) x = (i / 251) % 2 == 0 ? 32767 : -32768;
        v[i] = static_cast<short>(x);
    }
    return v;
}

// Stops at the first token that is not an integer and returns what came before it; a file cut
// short is then caught by the length checks of wavelet_lines and record_lines.
std::vector<short> read_input(const std::string& path) {
    std::vector<short> v;
    std::ifstream in(path);
    for (int x; in >> x;) v.push_back(static_cast<short>(x));
    return v;
}

void write_input(const std::string& path, const std::vector<short>& input) {
    std::ofstream out(path);
    for (std::size_t i = 0; i < input.size(); ++i) out << input[i] << ((i % 10 == 9) ? "\n" : " ");
    // Ends an incomplete last row; with a multiple of ten values the loop has already written the
    // newline.
    if (input.size() % 10 != 0) out << "\n";
}

Lines wavelet_lines(const std::vector<short>& input) {
    if (input.size() < kInputLength) throw std::runtime_error("wavelet input is missing or short");
    std::vector<int> lengths;
    // Four halvings take 16 values to one, so this run meets every remainder modulo 16 several
    // times, besides the inputs shorter than that.
    for (int n = 0; n <= 70; ++n) lengths.push_back(n);
    for (int n : {1000, 4096, 4099, 5000}) lengths.push_back(n);
    Lines out;
    for (int n : lengths) {
        WtState s;
        s.set_up(n, kLevels);
        const std::vector<short> x(input.begin(), input.begin() + n);
        std::vector<short> dec(x.size()), rec(x.size()), rec_in(x.size());
        s.decompose(x.data(), dec.data());
        s.reconstruct(dec.data(), rec.data());
        // Does not read dec, so this entry pins the reconstruction on coefficients that did not
        // come from decompose.
        s.reconstruct(x.data(), rec_in.data());
        const std::string key = "length " + std::to_string(n);
        out.emplace_back(key + " decomposed", encode_values(dec));
        out.emplace_back(key + " reconstructed", encode_values(rec));
        out.emplace_back(key + " input-reconstructed", encode_values(rec_in));
    }
    return out;
}

Lines record_lines(const std::vector<short>& input) {
    if (input.size() < kInputLength) throw std::runtime_error("wavelet input is missing or short");
    Lines out;
    // Sizes in bytes. Eight channels of two bytes make a 16-byte frame, so 15, 63, 79, 100 and
    // 1030 end inside a frame, and 80000 repeats the 5000 input values eight times.
    for (int b : {0, 1, 15, 16, 63, 64, 79, 80, 100, 1024, 1030, 1600, 16000, 16384, 80000}) {
        const std::vector<short> v = repeat(input, b);
        pack_variants(out, "synthetic B=" + std::to_string(b), bytes_of(v), b, 500);
    }
    // Blocks that packing never makes: restored as they are.
    for (int q : {0, 7, 20, 22, 256, 257, 4000}) {
        const std::vector<short> v = repeat(input, q);
        host::NodePtr root = host::new_node("Root");
        RecordNode* data = host::add_child(root.get(), host::new_node("Data", v.data(), q));
        DeCompressEcgPackets(root.get(), nullptr, nullptr, host::store_into_node);
        out.emplace_back("synthetic Q=" + std::to_string(q) + " restored", encode_block(data));
    }
    return out;
}

Lines real_record_lines() {
    using namespace ecgdsp::testing;
    // make_pins asks the same question first and skips this function, so the throw is for other
    // callers.
    if (!shared_data_missing().empty()) throw std::runtime_error("shared data not found");
    Lines out;
    const struct {
        const char* name;
        RealRecord record;
    } records[] = {{"100", record_100()}, {"test01_00s", record_test01_00s()}};
    for (const auto& r : records) {
        const int frames = r.record.frames();
        const std::vector<short> whole = as_eight_channels(r.record, frames);
        const std::string name = std::string("record ") + r.name;
        // The smaller blocks are prefixes of whole, so a record must last at least 4 s. At a rate
        // of 360 the last size would be 16 * 4 * 360 = 23040 bytes.
        for (int b : {63, 80, 1024, 1030, 1600, 16 * 4 * r.record.rate})  // 4 s
            pack_variants(out, name + " B=" + std::to_string(b), bytes_of(whole), b, r.record.rate);
        pack_variants(out, name + " whole", bytes_of(whole), 16 * frames, r.record.rate);
    }
    return out;
}

} // namespace ecgdsp::pins
