// The packed-recording file of ecgtool ("ECGPACK" container, version 2;
// version 1 files, without the source header section, still read).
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
//            version 2 only, the source header: u16 length + bytes base
//            time, the same of base date, f64 counter frequency, u8 base
//            counter given (0/1), f64 base counter, comment lines (u16
//            count, then per line u16 length + bytes) before the record
//            line, per real channel comment lines before its signal line and
//            u32 block size, comment lines after the signal lines,
//            u32 annotation count and per annotation f64 onset, f64
//            duration (negative: none), u16 length + bytes text,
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

constexpr std::uint16_t kContainerVersion = 2;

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
    RecordingHeader header; // the source's time, comments and annotations
    std::vector<PackedRecord> records;
    std::uint16_t version = kContainerVersion; // as read; serialize writes 1 or 2

    std::uint64_t frames() const;
};

Bytes serialize_container(const Container& c);

// Reads a container from any bytes; Error "<origin>: <problem>" for a wrong
// magic, version, size or checksum.
Container parse_container(const std::uint8_t* data, std::size_t size, const std::string& origin);

} // namespace ecgtool
