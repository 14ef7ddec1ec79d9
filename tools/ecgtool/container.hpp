// The packed-recording file of ecgtool ("ECGPACK" container, version 1).
// Layout (all integers little-endian, doubles as IEEE 754 binary64 bits):
//
//   header   magic "ECGPACK\x1a" (8 bytes), u16 version = 1, u16 flags = 0,
//            u32 rate (frames per second), u8 real channels (1..8),
//            u8 record channels (8), u16 reserved = 0,
//            f64 LP, f64 HP (the compressor's cut-offs, Hz),
//            u8 zero levels given (0/1), 8 x f64 zero levels,
//            u16 length + bytes: source record name,
//            per real channel: u16 length + bytes name, f64 gain (0 = not
//            known), i32 baseline, i32 ADC zero, u8 ADC resolution,
//            u8 length + bytes units,
//            u32 record count,
//            u32 CRC-32 of every header byte before it.
//   records  per record: u32 frames L, u32 packed bytes (4 L), u32 attribute
//            length + bytes (the record's attribute text), the packed block,
//            u32 CRC-32 of the record's bytes before it.
//   Nothing follows the last record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "recording.hpp"

namespace ecgtool {

constexpr std::uint16_t kContainerVersion = 1;

struct PackedRecord {
    std::uint32_t frames = 0;
    std::string attr;
    Bytes packed; // 4 x frames bytes, as the compressor stored them
};

struct Container {
    int rate = 0;
    std::vector<ChannelInfo> channels; // the real channels, 1 to 8
    double lp = 0.0, hp = 0.0;
    bool zero_given = false;
    std::array<double, 8> zero{};
    std::string source;
    std::vector<PackedRecord> records;

    std::uint64_t frames() const;
};

Bytes serialize_container(const Container& c);

// Reads a container from any bytes; Error "<origin>: <problem>" for a wrong
// magic, version, size or checksum.
Container parse_container(const std::uint8_t* data, std::size_t size, const std::string& origin);

} // namespace ecgtool
