// The packed-recording file of ecgtool ("ECGPACK" container, version 3;
// version 2 files, with the packed blocks stored as they are, and version 1
// files, without the source header section either, still read).
// Layout (all integers little-endian, doubles as IEEE 754 binary64 bits):
//
//   header   magic "ECGPACK\x1a" (8 bytes), u16 version (2), u16 flags = 0,
//            u32 rate (frames per second), u8 real channels (1..8),
//            u8 record channels (8), u16 reserved = 0,
//            f64 LP, f64 HP (the compressor's cut-offs, Hz),
//            u8 zero levels given (0/1), 8 x f64 zero levels,
//            u16 length + bytes: source record name,
//            per real channel: u16 length + bytes name, f64 gain (0 = not
//            known), i32 baseline, i32 ADC zero, u8 ADC resolution,
//            u8 length + bytes units,
//            versions 2 and 3, the source header: u16 length + bytes base
//            time, the same of base date, f64 counter frequency, u8 base
//            counter given (0/1), f64 base counter, comment lines (u16
//            count, then per line u16 length + bytes) before the record
//            line, per real channel comment lines before its signal line and
//            u32 block size, comment lines after the signal lines,
//            u32 annotation count and per annotation f64 onset, f64
//            duration (negative: none), u16 length + bytes text,
//            u32 record count,
//            u32 CRC-32 of every header byte before it.
//   records  per record: u32 frames L, u32 stored bytes N, u32 attribute
//            length + bytes (the record's attribute text), the stored block
//            of N bytes, u32 CRC-32 of the record's bytes before it (so of
//            the stored, not the decoded block: damage is found before
//            anything is decoded). Versions 1 and 2 store the packed block
//            (N = 4 L), version 3 its coded form (formats/record_codec.hpp),
//            at most kMaxRecordFrames frames; version 5 its exact samples
//            (formats/lossless_codec.hpp), with LP, HP and the zero levels 0
//            and as many record channels as real ones (up to 64).
//   Nothing follows the last record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/base/limits.hpp"
#include "records/formats/container_versions.hpp"
#include "records/formats/lossless_codec.hpp"
#include "records/formats/record_codec.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// The highest sampling rate a container may give.
constexpr std::uint32_t kMaxContainerRate = static_cast<std::uint32_t>(limits::kMaxRate);

struct PackedRecord {
    std::uint32_t frames = 0;
    std::string attr;
    Bytes packed; // 4 x frames bytes, as the compressor stored them (decoded)
    // A container of exact samples: the record's samples instead, every
    // channel, interleaved (packed stays empty).
    std::vector<std::int16_t> samples;
};

struct Container {
    int rate = 0;
    std::vector<ChannelInfo> channels; // the real channels, 1 to 8 (to kMaxExactChannels of exact samples)
    double lp = 0.0, hp = 0.0;
    bool zero_given = false;
    std::array<double, 8> zero{};
    std::string source;
    RecordingHeader header; // the source's time, comments and annotations
    std::vector<PackedRecord> records;
    std::uint16_t version = kContainerVersion; // as read; serialize writes 1, 2 or 3
    int level = kDefaultCodecLevel;            // the zstd level version 3 is written with

    std::uint64_t frames() const;
};

Bytes serialize_container(const Container& c);

// A container written piece by piece: the header (c.records left out, their
// number given), then each record's bytes from a ContainerRecordWriter of
// the same container. serialize_container writes the version c.version (1,
// 2 or 3).
Bytes container_header_bytes(const Container& c, std::uint32_t records);

// The records' bytes in the form of c.version, coded at c.level.
class ContainerRecordWriter {
public:
    explicit ContainerRecordWriter(const Container& c);
    Bytes bytes(const PackedRecord& r);

private:
    bool coded_, exact_;
    std::size_t channels_;
    RecordEncoder encoder_;
    LosslessEncoder lossless_;
};

// Where a container is read from: size and reads at an offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to n bytes at offset: fewer only where the source ends.
    virtual std::size_t read(std::uint64_t offset, void* out, std::size_t n) const = 0;
};

// A file, or bytes in memory, as a source.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) : file_(path) {}
    std::uint64_t size() const override { return file_.size(); }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) const override {
        return file_.read_at(offset, out, n);
    }

private:
    InputFile file_;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Reads a container record by record. The constructor reads and checks the
// header; Error "<origin>: <problem>" for a wrong magic, version, size,
// checksum or a value out of range (rate, gains, zero levels, cut-offs).
class ContainerReader {
public:
    ContainerReader(const ByteSource& source, const std::string& origin);
    // Everything but the records.
    const Container& header() const { return header_; }
    std::uint32_t count() const { return count_; }
    // The next record into r, its packed block decoded (version 3); false
    // after the last, once the reader has checked that nothing follows it.
    // Error "<origin>: record N: <problem>" for a record that is damaged or
    // does not decode to a packed block of its frames.
    bool next(PackedRecord& r);

private:
    [[noreturn]] void fail(const std::string& problem) const;
    void take(void* out, std::size_t k, const char* what);
    std::uint32_t u8(const char* w);
    std::uint32_t u16(const char* w);
    std::uint32_t u32(const char* w);
    double f64(const char* w);
    std::string text(std::size_t len, const char* w);
    std::vector<std::string> lines();
    std::uint32_t source_header(RecordingHeader& h, std::vector<ChannelInfo>& channels);
    void check_crc(const std::string& what);
    void stored_block(PackedRecord& r, std::uint32_t stored, const std::string& what);

    const ByteSource& source_;
    std::string origin_;
    std::uint64_t pos_ = 0;
    std::uint32_t crc_ = 0; // of the bytes since the start of the header or record
    Container header_;
    std::uint32_t count_ = 0, read_ = 0;
    bool coded_records_ = false, exact_ = false;
    Bytes coded_;
    LosslessDecoder lossless_; // a version 3 record's stored block
    RecordDecoder decoder_;
};

// Reads a whole container from any bytes (see ContainerReader).
Container parse_container(const std::uint8_t* data, std::size_t size, const std::string& origin);

} // namespace ecgtool
