// A FLAC-coded WFDB signal file (formats 508, 516, 524) decoded through
// libFLAC: one FLAC channel per signal of the file, read by sample number
// in bounded memory (one FLAC block at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ecgtool {

class SignalFiles;

class FlacSignalFile {
public:
    // The stream at byte `offset` of `file`, which must hold `channels`
    // channels of at most `bits` bits; Error otherwise.
    FlacSignalFile(SignalFiles& files, const std::string& file, std::uint64_t offset, int channels, int bits);
    ~FlacSignalFile();
    FlacSignalFile(const FlacSignalFile&) = delete;
    FlacSignalFile& operator=(const FlacSignalFile&) = delete;

    // Inter-channel samples that the stream says it holds.
    std::uint64_t samples() const;
    // Samples [first, first + n) of every channel, interleaved (n * channels
    // values); fewer only where the stream ends. Error for a damaged stream.
    std::size_t read(std::uint64_t first, std::size_t n, std::int32_t* out);

    struct State; // the decoder and its callbacks' data

private:
    std::unique_ptr<State> state_;
};

class PendingFile;

// A FLAC stream written into an output file (formats 508, 516, 524): one
// channel per signal, its stream information completed at the end.
class FlacSignalWriter {
public:
    FlacSignalWriter(PendingFile& file, int channels, int bits, int rate);
    ~FlacSignalWriter();
    FlacSignalWriter(const FlacSignalWriter&) = delete;
    FlacSignalWriter& operator=(const FlacSignalWriter&) = delete;

    // Interleaved values that fit `bits` bits, whole frames.
    void write(const std::int32_t* samples, std::size_t frames);
    void finish();

    struct State; // the encoder and its callbacks' data

private:
    std::unique_ptr<State> state_;
};

} // namespace ecgtool
