/*
 * Writes a recording as a WFDB record: one signal file, or several for FLAC, and the text header
 * that describes them. A WfdbWriter is built over an output set, takes interleaved samples in one
 * or more calls, and is closed by finish, which completes the signal data and then composes the
 * header from the sums gathered while writing. Missing samples come in as the most negative value
 * of their integer type and are stored as the format's own invalid value. The free functions at
 * the end choose a format, run this sequence over a recording in memory and, for a single record,
 * commit the set.
 */
#include "records/formats/wfdb.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/formats/wfdb_flac.hpp"

namespace ecgtool {

namespace {

// Text fit for one header line: control characters become `blank`, and so
// does a blank where it would end a field; `trimmed` drops the blanks at
// the ends, which a reader drops too. A change goes to changes as `what`.
std::string header_safe(const std::string& s, char blank, bool field, bool trimmed, TextChanges* changes,
                        const std::string& what) {
    std::string out = s;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // The cast to unsigned char above matters here: with a signed char, bytes from 0x80 up, as
        // in UTF-8 text, would compare as negative and be blanked.
        if (u < 0x20 || u == 0x7F || (field && u == ' ')) c = blank;
    }
    if (trimmed) {
        // Text of blanks alone gives npos for first; substr would throw on that, so the result is
        // the empty string instead.
        const std::size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
        out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
    }
    if (changes) changes->add(what, s, out);
    return out;
}

} // namespace

const char* const kWfdbHeaderTextRule =
    "a WFDB header line holds no control characters, a signal's units no blanks, descriptions and comments no "
    "blanks at their ends, and its record line a base time [[HH:]MM:]SS[.sss] and after it a date DD/MM/YYYY";

// The sums are taken over rec.samples as they stand, so they match a signal file that stores the
// 16-bit values unchanged, as format 16 does.
std::string wfdb_header_text(const Recording& rec, const std::string& record_name, const std::string& file_name,
                             int format) {
    SampleSums sums(rec.channel_count());
    sums.add(rec.samples.data(), rec.samples.size());
    return wfdb_header_text(rec, sums, record_name, file_name, format);
}

// Gives each signal the same file name, as fits a record whose signals are interleaved in one
// file.
std::string wfdb_header_text(const Recording& rec, const SampleSums& sums, const std::string& record_name,
                             const std::string& file_name, int format, TextChanges* changes) {
    return wfdb_header_text(rec, sums, record_name,
                            std::vector<std::string>(static_cast<std::size_t>(rec.channel_count()), file_name), format,
                            changes);
}

// Works from the top of the header down: leading comments, record line, then for each signal its
// comments and its line, and the closing comments. rec supplies texts and calibration, sums what
// was really stored. file_names and the sums are indexed by channel without a check, so both need
// an entry for each channel of rec.
std::string wfdb_header_text(const Recording& rec, const SampleSums& sums, const std::string& record_name,
                             const std::vector<std::string>& file_names, int format, TextChanges* changes) {
    std::string out;
    // One count runs through all three groups of comments, so the number in a change's label is
    // the line's place among all comments of the header.
    std::size_t comment = 0;
    const auto comment_lines = [&](const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            // The blanks after '#' are the comment's own; a reader drops
            // those at its end.
            const std::string what = "comment " + std::to_string(++comment);
            // The null pointer keeps header_safe from reporting a half-finished change; the text
            // is reported once below, after its trailing blanks are gone.
            std::string safe = header_safe(line, ' ', false, false, nullptr, what);
            // For "ab  " the last non-blank is at 1 and erasing starts at 2. For an empty or
            // all-blank line npos + 1 wraps to 0, and the whole text goes.
            safe.erase(std::min(safe.find_last_not_of(' ') + 1, safe.size()));
            if (changes) changes->add(what, line, safe);
            out += "#" + safe + "\n";
        }
    };
    comment_lines(rec.leading_comments);
    // A positive exact_rate wins, since the whole-number rate cannot express one such as 128.5.
    out += record_name + " " + std::to_string(rec.channel_count()) + " " +
           (rec.exact_rate > 0 ? plain_decimal(rec.exact_rate) : std::to_string(rec.rate));
    // The base counter belongs to the counter frequency and is written only with it: rate 500,
    // frequency 1000 and base 10 give "500/1000(10)".
    if (rec.counter_frequency > 0) {
        out += "/" + plain_decimal(rec.counter_frequency);
        if (rec.base_counter_given) out += "(" + plain_decimal(rec.base_counter) + ")";
    }
    // The frame count comes from the sums and not from rec.samples, so a caller that streamed its
    // samples can pass a recording without them.
    out += " " + std::to_string(sums.frames);
    // A time or date the reader would refuse (a container or a pickle can
    // hold any text) is left out, and so is a date without a time.
    const bool timed = wfdb_time_text(rec.base_time), dated = timed && wfdb_date_text(rec.base_date);
    if (timed) out += " " + rec.base_time;
    // The fields of the record line go by position: a date without a time before it would stand
    // where the time is expected.
    if (dated) out += " " + rec.base_date;
    if (changes) {
        if (!timed) changes->add("base time", rec.base_time, "");
        if (!dated) changes->add("base date", rec.base_date, "");
    }
    out += "\n";
    for (int c = 0; c < rec.channel_count(); ++c) {
        const auto i = static_cast<std::size_t>(c);
        const ChannelInfo& ch = rec.channels[i];
        comment_lines(ch.comments_before);
        const std::string of = " of signal " + std::to_string(c + 1);
        // A blank would end the units field early, so "mm Hg" becomes "mm_Hg", and empty units get
        // a placeholder so that something follows the slash.
        const std::string units =
            ch.units.empty() ? std::string("_") : header_safe(ch.units, '_', true, false, changes, "units" + of);
        // The description is the last field of its line, so blanks inside it may stay.
        const std::string name = header_safe(ch.name, ' ', false, true, changes, "description" + of);
        // The width is only an upper bound on the channel's own resolution: 16 bits become 12 in
        // format 212 and 8 in format 508, and stay 16 in the formats that fall to 32 here.
        const int bits = format == 212 ? 12 : format == 508 ? 8 : format == 516 ? 16 : 32;
        const int resolution = std::min(ch.adc_resolution, bits);
        // The order of the fields is fixed, as a reader tells them apart by position. The checksum
        // is printed as a signed 16-bit number, so low bits of 0xFFFF appear as -1.
        out += file_names[i] + " " + std::to_string(format) + " " + plain_decimal(ch.gain) + "(" +
               std::to_string(ch.baseline) + ")/" + units + " " + std::to_string(resolution) + " " +
               std::to_string(ch.adc_zero) + " " + std::to_string(sums.init[i]) + " " +
               std::to_string(static_cast<std::int16_t>(sums.checksum[i])) + " " + std::to_string(ch.block_size) +
               (name.empty() ? "" : " " + name) + "\n";
    }
    comment_lines(rec.comments);
    return out;
}

// Stores the low byte first whatever the machine's byte order: -2 is 0xFFFE and becomes FE FF. The
// value -32768 needs no mapping, being format 16's own invalid value.
Bytes wfdb_format16(const Recording& rec) {
    Bytes out(rec.samples.size() * 2);
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        const auto u = static_cast<std::uint16_t>(rec.samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return out;
}

namespace {

// Checks both paths of the record at base (its name is checked by the
// caller); adds base.dat to out.
PendingFile& add_signal_file(OutputSet& out, const std::string& base) {
    // The header's path is checked now, although finish adds that file last, so that a problem
    // with it shows before any samples are written.
    check_output_path(base + ".dat");
    check_output_path(base + ".hea");
    return out.add(base + ".dat");
}

// Hands its argument back so that the check can stand inside the expression that adds the file.
const std::string& check_signal_path(const std::string& path) {
    check_output_path(path);
    return path;
}

} // namespace

// Members are initialised in the order the class declares them, and dat_ is made from base_, so
// base_ has to be declared ahead of it.
WfdbWriter::WfdbWriter(OutputSet& out, const std::string& path, int channels, int format)
    : out_(out), base_(wfdb_record_path(path)), name_(wfdb_record_name(path)), format_(format),
      dat_(add_signal_file(out, base_)), sums_(channels) {
    const bool flac = format == 508 || format == 516 || format == 524;
    if (format != 16 && format != 212 && format != 24 && format != 32 && !flac) {
        throw UsageError("WFDB signal files are written in format 16, 212, 24, 32, 508, 516 or 524");
    }
    const std::string problem = limits::channels_problem(channels);
    if (!problem.empty()) throw Error(base_ + ": " + problem);
    files_.assign(static_cast<std::size_t>(channels), name_ + ".dat");
    if (flac) {
        // A FLAC stream holds at most 8 channels: signals 8 to 15 go to
        // PATH_2.dat, 16 to 23 to PATH_3.dat, and so on.
        for (int first = 0; first < channels; first += kFlacSignalsPerFile) {
            // Twenty channels give groups of 8, 8 and 4; only the last group can be smaller.
            const int n = std::min(kFlacSignalsPerFile, channels - first);
            const int group = first / kFlacSignalsPerFile;
            PendingFile& file = group == 0 ? dat_ : out.add(check_signal_path(base_ + "_" + std::to_string(group + 1) + ".dat"));
            // The format less 500 is the bits of a sample: 8, 16 or 24. write_flac reckons its
            // limits the same way, so the two must stay in step.
            flacs_.push_back(std::make_shared<FlacSignalWriter>(file, n, format - 500, 250));
            for (int c = first; c < first + n; ++c) {
                // The header gets bare file names, without the directory that base_ carries;
                // paths() puts it back.
                files_[static_cast<std::size_t>(c)] = group == 0 ? name_ + ".dat" : name_ + "_" + std::to_string(group + 1) + ".dat";
            }
        }
    }
}

// Sends 16-bit samples to the path of the format: 212 is packed in pairs, 24, 32 and the FLAC
// formats go through 32-bit values, and what remains is format 16, stored here directly.
void WfdbWriter::write(const std::int16_t* samples, std::size_t count) {
    if (format_ == 212) {
        write212(samples, count);
        return;
    }
    if (format_ == 24 || format_ == 32 || !flacs_.empty()) {
        std::vector<std::int32_t> wide(samples, samples + count);
        // The 16-bit missing marker has to become the 32-bit one first. Otherwise format 24 or 32
        // would store a gap as an ordinary -32768, and formats 508 and 516 would refuse it as out
        // of range.
        for (auto& v : wide) {
            if (v == -32768) v = std::numeric_limits<std::int32_t>::min();
        }
        if (!flacs_.empty()) write_flac(wide.data(), wide.size());
        else write_bytes(wide.data(), wide.size());
        return;
    }
    std::uint8_t buf[8192];
    while (count > 0) {
        const std::size_t k = std::min<std::size_t>(count, sizeof buf / 2);
        for (std::size_t i = 0; i < k; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            buf[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
            buf[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        dat_.write(buf, 2 * k);
        // Each int16 value fits format 16, so this path has no range check and does not advance
        // written_, which the other paths use to name a frame in their messages.
        sums_.add(samples, k);
        samples += k, count -= k;
    }
}

// Two samples in three bytes: the low byte of the first, the high nibbles
// of both (the second's above), the low byte of the second. A sample waits
// for its partner across calls; an odd last one takes two bytes (finish).
void WfdbWriter::write212(const std::int16_t* samples, std::size_t count) {
    const std::size_t nch = sums_.checksum.size();
    // 8190 is a multiple of 3, so the buffer fills exactly at the end of a pair and the equality
    // test for flushing cannot be stepped over.
    std::uint8_t buf[8190] = {};
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A missing sample (-32768) is format 212's invalid value -2048,
        // which no other sample may take.
        const int v = samples[i] == -32768 ? -2048 : samples[i];
        // After the mapping a v of -2048 may be a missing sample or a genuine -2048, so the last
        // test looks at the original value to refuse the second.
        if (v < -2048 || v > 2047 || samples[i] == -2048) {
            // The position counts over all calls: with 3 signals, written_ 6 and i 1, it is 7,
            // that is signal 1 of frame 2, both counted from 0.
            const std::size_t at = static_cast<std::size_t>(written_) + i;
            throw Error(base_ +
                        ".dat: format 212 holds 12-bit samples (-2047 to 2047; -2048 marks a missing one); "
                        "signal " +
                        std::to_string(at % nch) + " has " + std::to_string(samples[i]) + " at frame " +
                        std::to_string(at / nch) + " (use format 16)");
        }
        // Keeps the low 12 bits of the two's complement: -1 becomes 0xFFF and -2048 becomes 0x800.
        const auto u = static_cast<unsigned>(v) & 0xFFF;
        if (!pending_) {
            pending_ = true, held_ = u;
            continue;
        }
        pending_ = false;
        // A held 0x123 and a new 0xABC give the bytes 23 A1 BC.
        buf[used++] = static_cast<std::uint8_t>(held_ & 0xFF);
        buf[used++] = static_cast<std::uint8_t>(((held_ >> 8) & 0x0F) | ((u >> 4) & 0xF0));
        buf[used++] = static_cast<std::uint8_t>(u & 0xFF);
        if (used == sizeof buf) dat_.write(buf, used), used = 0;
    }
    if (used) dat_.write(buf, used);
    // The sums are of the values stored: a missing sample's -2048.
    std::vector<std::int16_t> stored(samples, samples + count);
    for (auto& v : stored) {
        if (v == -32768) v = -2048;
    }
    // The whole call is summed and counted, with a last sample that may still wait in held_; its
    // bytes follow in the next call or in finish.
    sums_.add(stored.data(), count);
    written_ += count;
}

// Decides by format and not by the values, so even small values are refused for a narrower format.
// wfdb_format_for picks one that passes here whenever there are wide samples.
void WfdbWriter::write_wide(const std::int32_t* samples, std::size_t count) {
    if (format_ != 24 && format_ != 32 && format_ != 524) {
        throw Error(base_ + ".dat: values wider than 16 bits need format 24, 32 or 524, not " +
                    std::to_string(format_));
    }
    if (!flacs_.empty()) write_flac(samples, count);
    else write_bytes(samples, count);
}

// Little-endian 24- or 32-bit two's complement; a missing sample is the
// format's most negative value, which no other sample may take.
void WfdbWriter::write_bytes(const std::int32_t* samples, std::size_t count) {
    const std::size_t nch = sums_.checksum.size(), width = format_ == 24 ? 3 : 4;
    const std::int32_t invalid = format_ == 24 ? -8388608 : std::numeric_limits<std::int32_t>::min();
    std::uint8_t buf[8192];
    std::vector<std::int32_t> stored;
    while (count > 0) {
        // Room is reckoned at four bytes a sample, 2048 in all; format 24 takes the same number
        // and fills 6144 bytes.
        const std::size_t k = std::min<std::size_t>(count, sizeof buf / 4);
        stored.assign(samples, samples + k);
        for (std::size_t i = 0; i < k; ++i) {
            std::int32_t v = stored[i];
            const bool missing = v == std::numeric_limits<std::int32_t>::min();
            // The upper limit is written -(invalid + 1) because -invalid would overflow for format
            // 32. There the test is never true; for format 24 it admits -8388607 to 8388607.
            if (!missing && (v <= invalid || v > -(invalid + 1))) {
                const std::size_t at = static_cast<std::size_t>(written_) + i;
                throw Error(base_ + ".dat: format " + std::to_string(format_) + " holds " +
                            std::to_string(invalid + 1) + " to " + std::to_string(-(invalid + 1)) + "; signal " +
                            std::to_string(at % nch) + " has " + std::to_string(v) + " at frame " +
                            std::to_string(at / nch));
            }
            if (missing) v = invalid, stored[i] = invalid;
            const auto u = static_cast<std::uint32_t>(v);
            // Byte b takes bits 8b to 8b + 7. In format 24 the fourth byte is dropped, which for a
            // value in range only repeats the sign: -2 becomes FE FF FF.
            for (std::size_t b = 0; b < width; ++b) buf[width * i + b] = static_cast<std::uint8_t>(u >> (8 * b));
        }
        dat_.write(buf, width * k);
        sums_.add(stored.data(), k);
        written_ += k;
        samples += k, count -= k;
    }
}

// A FLAC stream of the format's bits: a missing sample is the most negative
// value, which no other sample may take.
void WfdbWriter::write_flac(const std::int32_t* samples, std::size_t count) {
    const std::size_t nch = sums_.checksum.size();
    const int bits = format_ - 500;
    const std::int32_t invalid = -(std::int32_t{1} << (bits - 1));
    // Unlike write212, this path carries no part of a frame over to the next call, and the split
    // below copies frame by frame.
    if (count % nch != 0) throw Error(base_ + ".dat: FLAC signal files take whole frames");
    std::vector<std::int32_t> stored(samples, samples + count);
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t& v = stored[i];
        if (v == std::numeric_limits<std::int32_t>::min()) {
            v = invalid;
        } else if (v <= invalid || v > -(invalid + 1)) {
            const std::size_t at = static_cast<std::size_t>(written_) + i;
            throw Error(base_ + ".dat: format " + std::to_string(format_) + " holds " + std::to_string(invalid + 1) +
                        " to " + std::to_string(-(invalid + 1)) + "; signal " + std::to_string(at % nch) + " has " +
                        std::to_string(v) + " at frame " + std::to_string(at / nch));
        }
    }
    const std::size_t frames = count / nch;
    // One file holds all the signals, so the interleaved block goes to it without another copy.
    if (flacs_.size() == 1) {
        flacs_.front()->write(stored.data(), frames);
    } else {
        // Each file's signals of each frame.
        std::vector<std::int32_t> part;
        for (std::size_t g = 0; g < flacs_.size(); ++g) {
            const std::size_t first = g * kFlacSignalsPerFile, n = std::min<std::size_t>(kFlacSignalsPerFile, nch - first);
            part.resize(frames * n);
            // With 10 signals the second file has first 8 and n 2: frame f is copied from index
            // 10f + 8 to index 2f.
            for (std::size_t f = 0; f < frames; ++f) {
                std::copy_n(stored.data() + f * nch + first, n, part.data() + f * n);
            }
            flacs_[g]->write(part.data(), frames);
        }
    }
    // Summed before any split, in the order of the record's signals, because the header states a
    // checksum for each signal whichever file holds it.
    sums_.add(stored.data(), count);
    written_ += count;
}

// To be called once, after the last samples. The limits are checked first, then the signal data is
// completed, and the header comes last, when the sums are final.
void WfdbWriter::finish(const Recording& rec, std::vector<std::string>* notes) {
    // What ecgtool's reader takes (before the set is committed: nothing is
    // left of a refused record).
    const std::string problem = limits::recording_problem(rec.rate, rec.channel_count());
    if (!problem.empty()) throw Error(base_ + ": " + problem);
    for (const auto& ch : rec.channels) {
        const std::string gain = limits::gain_problem(ch.gain);
        if (!gain.empty()) throw Error(base_ + ": gain " + limits::shown(ch.gain) + " of '" + ch.name + "' " + gain);
    }
    for (const auto& flac : flacs_) flac->finish();
    // An odd number of samples leaves one in held_. It takes its low byte and its high nibble:
    // 0x123 is stored as 23 01.
    if (pending_) {
        const std::uint8_t tail[2] = {static_cast<std::uint8_t>(held_ & 0xFF),
                                      static_cast<std::uint8_t>((held_ >> 8) & 0x0F)};
        dat_.write(tail, 2);
        pending_ = false;
    }
    // Wide values go with the calibration they were read with.
    TextChanges changes;
    if (!rec.wide_channels.empty() && (format_ == 24 || format_ == 32 || format_ == 524)) {
        // The copy needs no samples: the header text takes its frame count and sums from sums_.
        Recording wide = rec.header_only();
        wide.channels = rec.wide_channels;
        out_.add(base_ + ".hea", true).write(wfdb_header_text(wide, sums_, name_, files_, format_, &changes));
    } else {
        out_.add(base_ + ".hea", true).write(wfdb_header_text(rec, sums_, name_, files_, format_, &changes));
    }
    changes.note(notes, base_ + ".hea", kWfdbHeaderTextRule);
}

// Relies on base_ ending in name_: for "out/rec1" and "rec1" the directory is "out/". files_ has
// an entry for each signal, so repeated names are skipped and each path is listed once, the header
// first.
std::vector<std::string> WfdbWriter::paths() const {
    const std::string dir = base_.substr(0, base_.size() - name_.size());
    std::vector<std::string> out{base_ + ".hea"};
    for (const auto& f : files_) {
        if (std::find(out.begin(), out.end(), dir + f) == out.end()) out.push_back(dir + f);
    }
    return out;
}

std::string WfdbWriter::names() const {
    std::string out;
    for (const auto& p : paths()) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Changes the format asked for only when there are wide samples: 32 and 524 stand, the other FLAC
// formats become 524, and the rest become 24, or 32 where a value does not fit. For 524 the values
// are not looked at here; write_flac refuses those out of range.
int wfdb_format_for(const Recording& rec, int format) {
    if (rec.wide_samples.empty() || format == 32 || format == 524) return format;
    if (format == 508 || format == 516) return 524;
    for (std::int32_t v : rec.wide_samples) {
        // The missing marker is passed over, since each format has its own. -8388608 counts as too
        // wide because it is format 24's invalid value.
        if (v != std::numeric_limits<std::int32_t>::min() && (v <= -8388608 || v > 8388607)) return 32;
    }
    return 24;
}

// Leaves the commit to the caller, so that a record can share one output set with other files. The
// format may differ from the one asked for.
std::vector<std::string> add_wfdb(OutputSet& out, const std::string& path, const Recording& rec, int format) {
    format = wfdb_format_for(rec, format);
    WfdbWriter w(out, path, rec.channel_count(), format);
    if (!rec.wide_samples.empty()) w.write_wide(rec.wide_samples.data(), rec.wide_samples.size());
    else w.write(rec.samples.data(), rec.samples.size());
    w.finish(rec);
    return w.paths();
}

std::vector<std::string> write_wfdb(const std::string& path, const Recording& rec, int format) {
    OutputSet out;
    const std::vector<std::string> names = add_wfdb(out, path, rec, format);
    // Reached only when the whole record was added without an error; an exception before it leaves
    // the set uncommitted.
    out.commit();
    return names;
}

} // namespace ecgtool
