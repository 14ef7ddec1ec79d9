// The packed-recording file of ecgtool ("ECGPACK" container; what each
// version stores and codes: formats/container_versions.hpp): a header with
// the source recording's header, then each record's packed block, stored as
// it is or coded (formats/record_codec.hpp), or its exact samples
// (formats/lossless_codec.hpp), each part with its CRC-32. The layout is
// specified in docs/container-format.md.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/base/file_io.hpp"
#include "records/base/limits.hpp"
#include "records/formats/container_versions.hpp"
#include "records/formats/exact_codec.hpp"
#include "records/formats/lossless_codec.hpp"
#include "records/formats/record_codec.hpp"
#include "records/model/gaps.hpp"
#include "records/model/recording.hpp"

namespace ecgtool {

// The highest sampling rate a container may give.
constexpr std::uint32_t kMaxContainerRate = static_cast<std::uint32_t>(limits::kMaxRate);

// The most frames a container holds for each byte of its file. A record
// with no stored channel costs some 45 bytes whatever its frames, so a few
// hundred bytes could otherwise claim gigabytes of samples; a recording
// packed in records of 10 s stays below the bound (a flat one at up to
// some 50 kHz). Readers refuse a container beyond it before allocating
// anything for its records, and pack refuses to write one.
constexpr std::uint64_t kMaxFramesPerByte = 4096;
// "" or the problem of a container of `bytes` bytes holding `frames` frames.
std::string container_frames_problem(std::uint64_t frames, std::uint64_t bytes);

struct PackedRecord {
    std::uint32_t frames = 0;
    std::string attr;
    Bytes packed; // 4 x frames bytes, as the compressor stored them (decoded)
    // A container of exact samples: the record's samples instead, every
    // channel, interleaved (packed stays empty).
    std::vector<std::int16_t> samples;
    // A container of wide samples: the values as read besides (`samples`
    // then holds their 16-bit view).
    std::vector<std::int32_t> wide_samples;
};

struct Container {
    int rate = 0;
    std::vector<ChannelInfo> channels; // the real channels, 1 to 8 (to kMaxExactChannels of exact samples)
    // Exact samples wider than 16 bits (versions with wide samples): the
    // channels with the calibration their values were read with, each as
    // in `channels` otherwise; empty for 16-bit samples.
    std::vector<ChannelInfo> wide_channels;
    double lp = 0.0, hp = 0.0;
    bool zero_given = false;
    std::array<double, 8> zero{};
    std::string source;
    RecordingHeader header; // the source's time, comments and annotations
    std::vector<PackedRecord> records;
    // Where channels are missing (versions with gap runs): unpack puts the
    // gap value there.
    std::vector<GapRun> gaps;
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
    bool coded_, exact_, adaptive_, wide_samples_;
    std::size_t channels_;
    RecordEncoder encoder_;
    LosslessEncoder lossless_;
    ExactEncoder adaptive_encoder_;
    std::vector<std::int32_t> wide_;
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

// A record as stored, read but neither checked nor decoded, to be checked
// and decoded apart from the reading (on another thread) by a
// RecordDecoding of its reader.
struct StoredRecord {
    std::uint32_t index = 0; // 1-based
    std::uint32_t frames = 0;
    std::string attr;
    Bytes block;
    std::uint32_t crc = 0;      // of its bytes before the block
    std::uint32_t checksum = 0; // as stored
};

// Checks and decodes the stored records of one container as
// ContainerReader::body does, with the same errors; keeps its decoders'
// state from record to record (one for each thread).
class RecordDecoding {
public:
    RecordDecoding(const std::string& origin, const ContainerVersion& version, std::size_t channels,
                   std::vector<int> shifts);
    // s's checksum checked, then its block decoded into r (s's block may be
    // taken). Error "<origin>: record N: <problem>" as body() gives it.
    void decode(StoredRecord& s, PackedRecord& r);

private:
    [[noreturn]] void fail(const std::string& problem) const;

    std::string origin_;
    bool coded_records_, exact_, adaptive_;
    std::size_t channels_;
    std::vector<int> shifts_; // wide samples: each channel's shift to its 16-bit view
    LosslessDecoder lossless_;
    ExactDecoder adaptive_decoder_;
    std::vector<std::int32_t> wide_;
    RecordDecoder decoder_;
};

// Reads a container record by record. The constructor reads and checks the
// header; Error "<origin>: <problem>" for a wrong magic, version, size,
// checksum, a value out of range (rate, gains, zero levels, cut-offs) or
// more records than the bytes after the header can hold. Each record's
// frames are checked against kMaxFramesPerByte before it is read.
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
    // next() in two steps, for random access by time: the next record's
    // frames (false after the last, as next()), checked against the file
    // as next() checks them; then either body(), which reads the rest of
    // it into r as next() does, or pass(), which moves past its stored
    // bytes without reading them (its checksum unchecked, nothing decoded).
    bool head(std::uint32_t& frames);
    void body(PackedRecord& r);
    void pass();
    // body() in two steps, for decoding on other threads: the record's
    // stored bytes read into s, with body()'s errors of reading (a file
    // that ends inside it); then s checked and decoded by a decoding().
    void stored(StoredRecord& s);
    RecordDecoding decoding() const;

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

    const ByteSource& source_;
    std::string origin_;
    std::uint64_t pos_ = 0;
    std::uint32_t crc_ = 0; // of the bytes since the start of the header or record
    Container header_;
    std::uint32_t count_ = 0, read_ = 0;
    // The record whose sizes head() read: its frames and sizes, until body() or pass().
    bool in_record_ = false;
    std::uint32_t record_frames_ = 0, stored_ = 0, attr_ = 0;
    std::uint64_t frames_ = 0; // of the records read so far
    const ContainerVersion* version_ = nullptr;
    bool coded_records_ = false, exact_ = false;
    std::vector<int> shifts_; // wide samples: each channel's shift to its 16-bit view
    bool compact_annotations_ = false;
    std::string annotation_section_; // compact annotations, parsed after the checksum
    bool gap_runs_ = false;
    void gap_section(std::vector<GapRun>& gaps);
    StoredRecord record_; // body()'s record as read
    std::unique_ptr<RecordDecoding> decoding_; // body()'s, made at its first record
};

// Every record after the header that reader has read, read, checked and
// decoded as next() does, none kept: their frames. threads: above 1, the
// records are checked and decoded on that many threads (a few records
// ahead of the one read) with the same first error as on one.
std::uint64_t check_records(ContainerReader& reader, std::size_t threads = 1);

// The frames of a container's records, from their heads alone (the stored
// bytes passed unread): all of them, or up to the record that reaches frame
// `until`, nothing after it read. For a writer that plans its output by its
// length (EDF+'s annotation signal). Errors as ContainerReader's.
std::uint64_t container_frames(const ByteSource& source, const std::string& origin,
                               std::uint64_t until = UINT64_MAX);

// Reads a whole container from any bytes (see ContainerReader).
Container parse_container(const std::uint8_t* data, std::size_t size, const std::string& origin);

} // namespace ecgtool
