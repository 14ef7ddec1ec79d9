/*
 * Reads and writes WFDB signal files stored as FLAC streams, through libFLAC's stream decoder and
 * encoder. For reading, the constructor takes in the stream information, and read() copies from
 * the last decoded block, asking libFLAC for the next block or a seek when the wanted sample is
 * not in it. For writing, interleaved samples go to the encoder, whose callbacks pass the bytes to
 * the pending file, and finish() must follow the last write. Callbacks and methods share a State
 * handed to libFLAC as client data; a decoder callback leaves its complaint in State::problem, and
 * the calling method throws it.
 */
#include "records/formats/wfdb_flac.hpp"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/formats/wfdb.hpp"

namespace ecgtool {

// libFLAC holds this object's address as client data, so it must not move while the decoder lives.
// The SignalFiles it refers to must outlive it.
struct FlacSignalFile::State {
    SignalFiles& files;
    std::string file;
    // `at` and `size` count from the stream's start, which lies `offset` bytes into the file;
    // read_cb adds the offset.
    std::uint64_t offset = 0, size = 0, at = 0; // stream bytes
    int channels = 0, bits = 0;
    FLAC__StreamDecoder* decoder = nullptr;
    std::uint64_t total = 0; // samples per STREAMINFO
    bool have_info = false;
    std::vector<std::int32_t> block; // the last block decoded, interleaved
    std::uint64_t block_first = 0;   // its first sample
    std::uint64_t next = 0;          // the first sample of the block to come
    std::string problem;             // a callback's complaint

    State(SignalFiles& f, std::string name) : files(f), file(std::move(name)) {}
    // Also frees the decoder when the FlacSignalFile constructor throws, because state_ is
    // complete by then and is destroyed.
    ~State() {
        if (decoder) FLAC__stream_decoder_delete(decoder);
    }
    // Samples per channel, 0 before the first block. It divides by channels, so it may be called
    // only after the constructor has checked them.
    std::size_t block_samples() const { return block.size() / static_cast<std::size_t>(channels); }
    [[noreturn]] void fail(const std::string& what) const { throw Error(file + ": FLAC stream " + what); }
};

namespace {

using State = FlacSignalFile::State;

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& s = *static_cast<State*>(data);
    if (s.at >= s.size) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // On entry *bytes is the room in the buffer, on return the bytes delivered. The request is cut
    // at the end of the stream.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, s.size - s.at));
    const std::size_t got = s.files.read(s.file, s.offset + s.at, buffer, want);
    s.at += got;
    *bytes = got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_cb(const FLAC__StreamDecoder*, FLAC__uint64 to, void* data) {
    auto& s = *static_cast<State*>(data);
    // A position equal to the size is allowed: it is the end, where read_cb reports the end of the
    // stream.
    if (to > s.size) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    s.at = to;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* at, void* data) {
    *at = static_cast<State*>(data)->at;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length_cb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    *length = static_cast<State*>(data)->size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eof_cb(const FLAC__StreamDecoder*, void* data) {
    const auto& s = *static_cast<State*>(data);
    return s.at >= s.size;
}

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
    auto& s = *static_cast<State*>(data);
    // A frame carries its own channel count, which may differ from the stream information. The
    // loop below indexes buffer by s.channels, so a mismatch must stop here.
    if (static_cast<int>(frame->header.channels) != s.channels) {
        s.problem =
            "has a block of " + std::to_string(frame->header.channels) + " channels, not " + std::to_string(s.channels);
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::size_t n = frame->header.blocksize;
    const auto nch = static_cast<std::size_t>(s.channels);
    s.block.resize(n * nch);
    for (std::size_t c = 0; c < nch; ++c) {
        const FLAC__int32* src = buffer[c];
        // Turns libFLAC's one array per channel into frames: with 2 channels, sample 3 of channel
        // 1 goes to block[7].
        for (std::size_t i = 0; i < n; ++i) s.block[i * nch + c] = src[i];
    }
    // The position comes from the count in `next`, not from the frame, so read() must set `next`
    // before it seeks.
    s.block_first = s.next;
    s.next += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    auto& s = *static_cast<State*>(data);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    s.have_info = true;
    s.total = m->data.stream_info.total_samples;
    if (static_cast<int>(m->data.stream_info.channels) != s.channels) {
        s.problem = "holds " + std::to_string(m->data.stream_info.channels) + " channels for " +
                    std::to_string(s.channels) + " signals";
    } else if (static_cast<int>(m->data.stream_info.bits_per_sample) > s.bits) {
        // Fewer bits than the format's are accepted, since such samples fit it.
        s.problem = "holds " + std::to_string(m->data.stream_info.bits_per_sample) + "-bit samples, its format " +
                    std::to_string(s.bits);
    }
}

void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto& s = *static_cast<State*>(data);
    // Keeps the first complaint, so a later error does not hide its cause.
    if (s.problem.empty()) s.problem = std::string("is damaged (") + FLAC__StreamDecoderErrorStatusString[status] + ")";
}

} // namespace

FlacSignalFile::FlacSignalFile(SignalFiles& files, const std::string& file, std::uint64_t offset, int channels,
                               int bits)
    : state_(std::make_unique<State>(files, file)) {
    State& s = *state_;
    s.offset = offset;
    const std::uint64_t size = files.size(file);
    // An offset beyond the file gives an empty stream instead of wrapping round; the metadata step
    // then fails.
    s.size = size > offset ? size - offset : 0;
    s.channels = channels, s.bits = bits;
    // Eight channels is the limit of the FLAC format.
    if (channels < 1 || channels > 8) s.fail("holds 1 to 8 signals, not " + std::to_string(channels));
    s.decoder = FLAC__stream_decoder_new();
    if (!s.decoder) throw Error(file + ": out of memory for a FLAC decoder");
    if (FLAC__stream_decoder_init_stream(s.decoder, read_cb, seek_cb, tell_cb, length_cb, eof_cb, write_cb, metadata_cb,
                                         error_cb, &s) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        s.fail("cannot be decoded");
    }
    // Success alone is not enough: metadata_cb may have set a problem, or no stream information
    // may have come.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(s.decoder) || !s.problem.empty() || !s.have_info) {
        s.fail(s.problem.empty() ? "lacks its stream information" : s.problem);
    }
}

// Defined here, where State is a complete type, as the unique_ptr needs to delete it.
FlacSignalFile::~FlacSignalFile() = default;

std::uint64_t FlacSignalFile::samples() const { return state_->total; }

// Returns the frames copied, fewer than n at the stream's end. With blocks of 4096, read(4000,
// 200) copies 96 frames from the first block, decodes the next and copies the other 104.
std::size_t FlacSignalFile::read(std::uint64_t first, std::size_t n, std::int32_t* out) {
    State& s = *state_;
    const auto nch = static_cast<std::size_t>(s.channels);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t want = first + done;
        if (want >= s.block_first && want < s.block_first + s.block_samples()) {
            const auto from = static_cast<std::size_t>(want - s.block_first);
            const std::size_t k = std::min(n - done, s.block_samples() - from);
            std::copy_n(s.block.data() + from * nch, k * nch, out + done * nch);
            done += k;
            continue;
        }
        if (want >= s.total) break;
        const std::size_t before = s.block.size();
        const std::uint64_t first_before = s.block_first;
        bool ok = false;
        // Reading on in order decodes just one more block; a jump, and sample 0, take the seek
        // below.
        if (want == s.next && want > 0) {
            ok = FLAC__stream_decoder_process_single(s.decoder);
        } else {
            // A seek delivers the block from the sample sought.
            s.next = want;
            // write_cb runs inside this call and takes the block's position from `next`, which is
            // why that is set first.
            ok = FLAC__stream_decoder_seek_absolute(s.decoder, want);
            // libFLAC stays in the seek error state until flushed. This read still fails, but the
            // decoder can be used again.
            if (!ok && FLAC__stream_decoder_get_state(s.decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) {
                FLAC__stream_decoder_flush(s.decoder);
            }
        }
        if (!s.problem.empty()) s.fail(s.problem);
        if (!ok) s.fail("is damaged or ends early (at sample " + std::to_string(want) + ")");
        // Guards against looping for ever when a call succeeds without delivering a new block. At
        // the end of the stream the result is a short count, elsewhere an error.
        if (s.block.size() == before && s.block_first == first_before &&
            !(want >= s.block_first && want < s.block_first + s.block_samples())) {
            if (FLAC__stream_decoder_get_state(s.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            s.fail("gives no samples at " + std::to_string(want));
        }
    }
    return done;
}

struct FlacSignalWriter::State {
    PendingFile& file;
    FLAC__StreamEncoder* encoder = nullptr;
    // `at` is where the encoder writes next, `size` the end of what it has written; they differ
    // only after a seek back.
    std::uint64_t at = 0, size = 0; // output bytes
    int channels = 0;
    bool finished = false;

    explicit State(PendingFile& f) : file(f) {}
    ~State() {
        if (encoder) FLAC__stream_encoder_delete(encoder);
    }
};

namespace {

using WriterState = FlacSignalWriter::State;

// The stream goes to the output as it comes; the encoder seeks back at the
// end to complete its stream information.
FLAC__StreamEncoderWriteStatus encoder_write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void* data) {
    auto& s = *static_cast<WriterState*>(data);
    // Splits the bytes into those that overwrite and those that extend the output. With size 100
    // and at 90, 20 bytes give 10 to write_at and 10 appended, and both counts become 110.
    // encoder_seek_cb keeps `at` within `size`, so the difference cannot wrap.
    const std::size_t over = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, s.size - s.at));
    if (over > 0) s.file.write_at(s.at, buffer, over);
    if (bytes > over) s.file.write(buffer + over, bytes - over);
    s.at += bytes;
    s.size = std::max(s.size, s.at);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus encoder_seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 to, void* data) {
    auto& s = *static_cast<WriterState*>(data);
    if (to > s.size) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    s.at = to;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus encoder_tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* at, void* data) {
    *at = static_cast<WriterState*>(data)->at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

FlacSignalWriter::FlacSignalWriter(PendingFile& file, int channels, int bits, int rate)
    : state_(std::make_unique<State>(file)) {
    State& s = *state_;
    s.channels = channels;
    if (channels < 1 || channels > 8) {
        throw Error(file.target() + ": a FLAC signal file holds 1 to 8 signals, not " + std::to_string(channels));
    }
    s.encoder = FLAC__stream_encoder_new();
    if (!s.encoder) throw Error(file.target() + ": out of memory for a FLAC encoder");
    // The encoder takes settings only before it is initialised, so these calls must stay ahead of
    // init_stream.
    FLAC__stream_encoder_set_channels(s.encoder, static_cast<uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(s.encoder, static_cast<uint32_t>(bits));
    // FLAC's own rate field; WFDB readers take the header's.
    FLAC__stream_encoder_set_sample_rate(s.encoder, static_cast<uint32_t>(std::clamp(rate, 1, 655350)));
    FLAC__stream_encoder_set_compression_level(s.encoder, 5);
    // Initialising already writes the stream's header through encoder_write_cb, so the state must
    // be set up by now.
    if (FLAC__stream_encoder_init_stream(s.encoder, encoder_write_cb, encoder_seek_cb, encoder_tell_cb, nullptr, &s) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        throw Error(file.target() + ": FLAC encoder refused " + std::to_string(channels) + " channels of " +
                    std::to_string(bits) + " bits");
    }
}

FlacSignalWriter::~FlacSignalWriter() = default;

void FlacSignalWriter::write(const std::int32_t* samples, std::size_t frames) {
    State& s = *state_;
    constexpr std::size_t kPiece = 4096;
    while (frames > 0) {
        // Pieces keep the count within uint32_t for any number of frames. They need not match FLAC
        // blocks, as the encoder gathers samples itself.
        const std::size_t k = std::min(frames, kPiece);
        if (!FLAC__stream_encoder_process_interleaved(s.encoder, samples, static_cast<uint32_t>(k))) {
            throw Error(s.file.target() + ": FLAC encoding failed (" +
                        FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(s.encoder)] + ")");
        }
        // Samples are interleaved, so 4096 frames of 3 signals move the pointer by 12288 values.
        samples += k * static_cast<std::size_t>(s.channels);
        frames -= k;
    }
}

void FlacSignalWriter::finish() {
    State& s = *state_;
    if (s.finished) return;
    // Set before the call, so that a finish that failed is not tried again; a second call returns
    // at once.
    s.finished = true;
    // Encodes the samples still held back, then seeks back to fill in the stream information, the
    // sample count among it.
    if (!FLAC__stream_encoder_finish(s.encoder)) throw Error(s.file.target() + ": FLAC encoding failed at the end");
}

} // namespace ecgtool
