/*
 * Turns computed results into text entries and compares them with the committed ones. Samples pass
 * through le16_bytes and fnv1a64_hex where a digest stands for the data; write_reference and
 * read_reference share the ReferenceFile description, so a file written with it parses back to the
 * same pairs as long as no key contains the separator. expect_reference reads the committed file
 * and reports differences to the running test.
 */
#include "support/reference_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace ecgdsp::testing {

// With n = 0 the result is the start value itself, cbf29ce484222325.
std::string fnv1a64_hex(const unsigned char* p, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    std::string hex(16, '0');
    // The shift runs from 60 down to 0, so the highest four bits come first.
    for (int i = 0; i < 16; ++i) hex[static_cast<std::size_t>(i)] = "0123456789abcdef"[(h >> (60 - 4 * i)) & 0xf];
    return hex;
}

std::vector<unsigned char> le16_bytes(const std::vector<short>& v) {
    std::vector<unsigned char> le;
    le.reserve(2 * v.size());
    for (short s : v) {
        // Unsigned, so that the shift brings down the plain high byte: -2 is 0xFFFE and gives FE,
        // FF.
        const auto u = static_cast<std::uint16_t>(s);
        le.push_back(static_cast<unsigned char>(u & 0xff));
        le.push_back(static_cast<unsigned char>(u >> 8));
    }
    return le;
}

std::string reference_path(const char* name) { return std::string(ECGDSP_TEST_DATA) + "/" + name; }

ReferenceEntries read_reference(const std::string& dir, const ReferenceFile& file) {
    ReferenceEntries entries;
    std::ifstream in(dir + "/" + file.name);
    const std::string sep = file.separator;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The first separator ends the key, so a value may contain the separator but a key may
        // not.
        const std::size_t at = line.find(sep);
        if (at == std::string::npos) continue;
        entries.emplace_back(line.substr(0, at), line.substr(at + sep.size()));
    }
    return entries;
}

void write_reference(const std::string& dir, const ReferenceFile& file, const ReferenceEntries& entries) {
    const std::string path = dir + "/" + file.name;
    std::ofstream out(path, std::ios::binary);
    std::istringstream header(file.header);
    for (std::string line; std::getline(header, line);) out << "# " << line << "\n";
    for (const auto& [key, value] : entries) out << key << file.separator << value << "\n";
    if (!out) throw std::runtime_error("cannot write " + path);
}

void expect_reference(const ReferenceFile& file, const ReferenceEntries& now) {
    const ReferenceEntries committed = read_reference(ECGDSP_TEST_DATA, file);
    ASSERT_FALSE(committed.empty()) << file.name << " missing or empty";
    const std::map<std::string, std::string> want(committed.begin(), committed.end());
    // The map drops repeated keys, so a smaller size reveals them.
    ASSERT_EQ(want.size(), committed.size()) << file.name << " has repeated keys";
    // The loop below finds new keys; this count finds entries no longer computed.
    EXPECT_EQ(now.size(), committed.size()) << file.name << " lists other cases than the test";
    for (const auto& [key, value] : now) {
        const auto it = want.find(key);
        if (it == want.end()) {
            ADD_FAILURE() << file.name << ": no committed entry for " << key;
            continue;
        }
        EXPECT_EQ(value, it->second) << file.name << ": " << key;
    }
}

} // namespace ecgdsp::testing
