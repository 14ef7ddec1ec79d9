#include "records/host/pack_container.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/work_pool.hpp"
#include "records/model/gaps.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

PackParams params_for_gaps(const Recording& rec, const PackParams& asked) {
    PackParams p = asked;
    if (!has_gaps(rec.samples)) return p;
    p.container_version = container_version_for_gaps(asked.container_version);
    if (p.container_version == 0) {
        throw Error(rec.name + ": container version " + std::to_string(asked.container_version) +
                    " cannot hold gaps (the first at " + first_gap_text(rec) + "); pack it in the default version");
    }
    return p;
}

namespace {

// Records ahead of the one written, for each thread.
constexpr std::size_t kRecordsAheadPerThread = 2;

// A record packed, and its bytes in the container.
struct CodedRecord {
    PackedRecord record;
    Bytes bytes;
};

} // namespace

CompressionFigures pack_container(const Recording& rec, const PackParams& asked, Progress& progress,
                                  const ContainerBytes& write, const PackedRecordSeen& seen, std::size_t threads) {
    const std::vector<std::uint32_t> lengths = record_lengths(rec.frames(), rec.rate, asked.seconds);
    const PackParams p = params_for_gaps(rec, asked);
    Container c = container_of(rec, p);
    // Values wider than 16 bits are kept at their width where the version can.
    const bool wide = !rec.wide_samples.empty() && container_capabilities(c.version).wide_samples;
    if (wide) c.wide_channels = rec.wide_channels;
    if (container_capabilities(c.version).gap_runs)
        c.gaps = gap_runs(rec.samples.data(), rec.frames(), rec.channel_count());
    CompressionFigures z = figures_of(rec, c);
    const auto put = [&](const Bytes& b) {
        write(b);
        z.file_bytes += b.size();
    };
    put(container_header_bytes(c, static_cast<std::uint32_t>(lengths.size())));
    const bool exact = container_capabilities(c.version).exact_samples;
    const std::size_t count = lengths.size();
    threads = std::min(threads, count); // no more threads than records
    const bool on_threads = threads > 1;
    // One writer for each thread: the coders keep their buffers.
    std::vector<ContainerRecordWriter> writers;
    for (std::size_t i = 0; i < (on_threads ? threads : 1); ++i) writers.emplace_back(c);
    PackRecords records(rec, p);
    const auto ch = static_cast<std::size_t>(rec.channel_count());
    // Record i at frame `at` packed and coded; `eight`: the record as
    // handed to the compressor (lossy forms). The library's texts go to texts.
    const auto code = [&](std::size_t i, std::size_t at, const std::vector<std::int16_t>& eight, std::size_t thread,
                          Progress& texts) {
        CodedRecord out;
        PackedRecord& r = out.record;
        if (exact) {
            // Exact samples: each record's as they are.
            r.frames = lengths[i];
            const auto from = rec.samples.begin() + static_cast<std::ptrdiff_t>(at * ch);
            r.samples.assign(from, from + static_cast<std::ptrdiff_t>(std::size_t{lengths[i]} * ch));
            if (wide) {
                const auto w = rec.wide_samples.begin() + static_cast<std::ptrdiff_t>(at * ch);
                r.wide_samples.assign(w, w + static_cast<std::ptrdiff_t>(std::size_t{lengths[i]} * ch));
            }
        } else {
            r = host_pack_one(eight, records.attr(), i + 1, count, p, rec.rate, texts);
        }
        out.bytes = writers[thread].bytes(r);
        return out;
    };
    std::size_t written = 0, frames_written = 0;
    const auto record = [&](const CodedRecord& k, bool texts_shown) {
        put(k.bytes);
        if (!exact) z.add_record(k.record.frames, k.record.packed.size());
        ++written;
        frames_written += k.record.frames;
        if (seen) seen(k.record, written, count);
        if (exact) {
            progress.update(static_cast<double>(frames_written) / static_cast<double>(rec.frames()),
                            "record " + std::to_string(written) + " from " + std::to_string(count));
        } else if (!texts_shown) {
            host_record_text(progress, "Decomposing", written, count);
        }
    };
    const auto handed = [&](std::size_t i, std::size_t at) {
        return exact ? std::vector<std::int16_t>() : records.handed(at, lengths[i], lengths[0]);
    };
    if (!on_threads) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            record(code(i, at, handed(i, at), 0, progress), true);
            at += lengths[i];
        }
    } else {
        // Packed and coded on the threads, written in order; the lossy
        // forms' filter over the whole recording (PackRecords) stays here.
        OrderedWork<CodedRecord> work(threads, threads * kRecordsAheadPerThread);
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (work.full()) record(work.take(), false);
            auto eight = std::make_shared<const std::vector<std::int16_t>>(handed(i, at));
            work.give([&code, i, at, eight](std::size_t thread) {
                Progress quiet("pack", false, nullptr);
                return code(i, at, *eight, thread, quiet);
            });
            at += lengths[i];
        }
        while (!work.empty()) record(work.take(), false);
    }
    // What the readers would refuse as a bomb is not written.
    const std::string bomb = container_frames_problem(rec.frames(), z.file_bytes);
    if (!bomb.empty()) throw Error(rec.name + ": " + bomb + "; pack it in shorter records");
    return z;
}

} // namespace ecgtool
