#include "records/formats/edf.hpp"

#include <edflib.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "records/base/decimal.hpp"
#include "records/base/error.hpp"
#include "records/base/interrupts.hpp"
#include "records/base/limits.hpp"
#include "records/base/text_parse.hpp"
#include "records/formats/edf_annotations.hpp"
#include "records/formats/edf_calibration.hpp"
#include "records/model/leads.hpp"

namespace ecgtool {

namespace {

// EDFlib keeps one table of open files for the process, unguarded, and
// refuses a file that is open already. Its table changes only under
// `lock` (the opens and the closes); a file that is open is in `names`, and
// another open of it waits until it is closed. Different files are read at
// once. A fork stops new opens and waits until no file is open, so that a
// child's table is empty.
struct EdfTable {
    std::mutex lock;
    std::unique_ptr<std::condition_variable> changed = std::make_unique<std::condition_variable>();
    std::vector<std::string> names;
    bool forking = false;
};

// At most this many files open at once (EDFlib's table holds 64).
constexpr std::size_t kMaxOpenEdf = 32;

EdfTable& edf_table() {
    static EdfTable table;
    static const int forks = ::pthread_atfork(
        [] {
            EdfTable& t = edf_table();
            std::unique_lock<std::mutex> held(t.lock);
            t.forking = true;
            t.changed->wait(held, [&] { return t.names.empty(); });
            held.release(); // held through the fork
        },
        [] {
            EdfTable& t = edf_table();
            t.forking = false;
            t.lock.unlock();
            t.changed->notify_all();
        },
        [] {
            // The parent's waiting threads are not in the child: a new
            // condition for it (the old one is left as it is).
            EdfTable& t = edf_table();
            t.forking = false;
            (void)t.changed.release();
            t.changed = std::make_unique<std::condition_variable>();
            t.lock.unlock();
        });
    (void)forks;
    return table;
}

// A file open through EDFlib for reading (hdr.handle < 0: refused), closed
// when this goes out of scope.
class EdfOpen {
public:
    EdfOpen(const std::string& name, edf_hdr_struct& hdr) : table_(edf_table()) {
        std::unique_lock<std::mutex> held(table_.lock);
        table_.changed->wait(held, [&] {
            return !table_.forking && table_.names.size() < kMaxOpenEdf &&
                   std::find(table_.names.begin(), table_.names.end(), name) == table_.names.end();
        });
        if (edfopen_file_readonly(name.c_str(), &hdr, EDFLIB_DO_NOT_READ_ANNOTATIONS) < 0) hdr.handle = -1;
        handle_ = hdr.handle;
        if (handle_ >= 0) table_.names.push_back(name_ = name);
    }
    ~EdfOpen() {
        if (handle_ < 0) return;
        const std::lock_guard<std::mutex> held(table_.lock);
        edfclose_file(handle_);
        table_.names.erase(std::find(table_.names.begin(), table_.names.end(), name_));
        table_.changed->notify_all();
    }
    EdfOpen(const EdfOpen&) = delete;
    EdfOpen& operator=(const EdfOpen&) = delete;
    int get() const { return handle_; }

private:
    EdfTable& table_;
    int handle_ = -1;
    std::string name_;
};

std::string trimmed(const char* s) {
    std::string out(s);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    std::size_t i = 0;
    while (i < out.size() && out[i] == ' ') ++i;
    return out.substr(i);
}

std::string open_problem(int code) {
    switch (code) {
    case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY: return "cannot open (no such file)";
    case EDFLIB_FILE_CONTAINS_FORMAT_ERRORS:
        return "not a valid EDF or BDF file (EDFlib finds format errors: header size, record or sample "
               "counts, file length or header text)";
    case EDFLIB_MAXFILES_REACHED: return "too many open EDF files";
    case EDFLIB_FILE_READ_ERROR: return "cannot read it (empty, or shorter than an EDF header)";
    case EDFLIB_FILE_ALREADY_OPENED: return "already open";
    case EDFLIB_FILETYPE_ERROR: return "not an EDF or BDF file";
    case EDFLIB_FILE_IS_DISCONTINUOUS: return "discontinuous EDF+D/BDF+D files are not supported";
    default: return "EDFlib cannot open it (error " + std::to_string(code) + ")";
    }
}

// Microvolts per physical unit of an EDF physical dimension; 0 when it is
// not a voltage.
double microvolts_per(const std::string& dimension) {
    ChannelInfo probe;
    probe.units = dimension;
    return probe.microvolts_per_unit();
}

std::string stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The identification fields of EDF+ (and EDF's two free fields) as header
// comment lines "<field>: value".
void add_identity(const edf_hdr_struct& h, Recording& rec) {
    const std::vector<std::pair<const char*, const char*>> fields = {
        {"patient", h.patient},
        {"recording", h.recording},
        {"patient code", h.patientcode},
        {"sex", h.gender},
        {"birthdate", h.birthdate},
        {"patient name", h.patient_name},
        {"patient additional", h.patient_additional},
        {"admin code", h.admincode},
        {"technician", h.technician},
        {"equipment", h.equipment},
        {"recording additional", h.recording_additional},
    };
    for (const auto& [key, value] : fields) {
        const std::string v = trimmed(value);
        // EDF+ writes "X" for a subfield not known.
        if (!v.empty() && v != "X") rec.comments.push_back(std::string(" <") + key + ">: " + v);
    }
}

std::string two(int v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

struct Conversion {
    ChannelInfo info;
    bool keep_digital = true; // samples are the file's digital values (mirrored when `mirror`)
    bool mirror = false;      // sample = -1 - digital: the full digital range maps onto itself
    double scale = 0.0;       // else: sample = round(physical * scale)
    std::string note;
};

// How one signal's values become 16-bit samples; Error for a calibration
// that ecgtool cannot hold or write back.
Conversion conversion_of(const edf_param_struct& p, const std::string& name, const std::string& path) {
    Conversion c;
    c.info.name = name;
    c.info.adc_resolution = 16;
    c.info.transducer = trimmed(p.transducer);
    c.info.prefilter = trimmed(p.prefilter);
    const std::string dim = trimmed(p.physdimension);
    const double dig_range = static_cast<double>(p.dig_max) - p.dig_min;
    const double phys_range = p.phys_max - p.phys_min;
    const double uv = microvolts_per(dim);
    const auto fail = [&](const std::string& problem) -> Conversion {
        throw Error(path + ": signal '" + name + "': " + problem);
    };
    if (!(phys_range != 0) || !std::isfinite(phys_range) || !(dig_range > 0)) {
        fail("physical range " + format_number(p.phys_min) + " .. " + format_number(p.phys_max) + " is empty");
    }
    const bool fits = p.dig_min >= -32768 && p.dig_max <= 32767;
    if (fits && p.dig_min == -32768 && p.dig_max == 32767 && edf_calibration_of(dim, p.phys_min, p.phys_max, &c.info)) {
        // Written by ecgtool: the gain and baseline that gave these fields.
        c.info.adc_zero = c.info.baseline;
        c.note = c.info.gain > 0 ? "digital values kept, " + format_number(c.info.gain) + " units/" + c.info.units
                                 : "not calibrated";
        if (!dim.empty() && uv > 0 && dim != "mV") c.note += " (" + dim + " in the file)";
        return c;
    }
    if (dim.empty() && phys_range == dig_range) {
        // Written without a calibration: physical = digital - baseline.
        const double zero = p.dig_min - p.phys_min;
        if (fits && std::fabs(zero) <= 32767) {
            c.info.gain = 0.0;
            c.info.units = "mV";
            c.info.baseline = static_cast<int>(zero);
            c.note = "not calibrated";
            return c;
        }
    }
    // An inverted range (physical minimum above the maximum) reads with the
    // digital values mirrored (sample = -1 - digital, so that -32768..32767
    // maps onto itself): the gain stays positive, the physical values are
    // the file's.
    const bool inverted = phys_range < 0;
    const double per_physical = std::fabs(dig_range / phys_range); // units of the samples per physical unit
    const double file_zero = p.dig_min - p.phys_min * dig_range / phys_range; // digital value of physical 0
    const double zero = inverted ? -1 - file_zero : file_zero;                 // sample value of physical 0
    const double lo = inverted ? -1.0 - p.dig_max : p.dig_min;
    const double hi = inverted ? -1.0 - p.dig_min : p.dig_max;
    c.info.units = uv > 0 ? "mV" : dim;
    const double unit_factor = uv > 0 ? 1000.0 / uv : 1.0; // file units per output unit
    const bool whole_zero = std::fabs(zero - std::round(zero)) < 0.05 && std::fabs(zero) <= 32767;
    if (lo >= -32768 && hi <= 32767 && whole_zero) {
        c.info.gain = without_binary_noise(per_physical * unit_factor);
        c.info.baseline = static_cast<int>(std::lround(zero));
        c.info.adc_zero = c.info.baseline; // the zero level of the filters
        c.mirror = inverted;
        c.note = "digital values kept" + std::string(inverted ? " as -1 - value (inverted physical range)" : "") +
                 ", " + format_number(c.info.gain) + " units/" + c.info.units;
    } else {
        // Too many bits for 16 (BDF) or a fractional zero: requantise so that
        // the physical range fills the 16-bit range, at a gain of two
        // significant digits.
        const double peak = std::max(std::fabs(p.phys_max), std::fabs(p.phys_min)) / unit_factor;
        double gain = 32767.0 / peak;
        const double decade = std::pow(10.0, std::floor(std::log10(gain)) - 1);
        gain = without_binary_noise(std::floor(gain / decade) * decade); // 3.9, not 3.9000000000000004
        c.keep_digital = false;
        c.scale = gain / unit_factor;
        c.info.gain = gain;
        c.info.baseline = 0;
        c.note = "requantised to " + format_number(gain) + " units/" + c.info.units;
    }
    if (!dim.empty() && uv > 0 && dim != "mV") c.note += " (" + dim + " in the file)";
    const std::string gain_problem = limits::gain_problem(c.info.gain);
    if (!gain_problem.empty()) {
        fail("physical range " + format_number(p.phys_min) + " .. " + format_number(p.phys_max) + " " + dim +
             " gives a gain of " + format_number(c.info.gain) + " units/" + c.info.units + ", which " + gain_problem);
    }
    EdfCalibration back;
    const std::string writable = edf_calibration(c.info, &back);
    if (!writable.empty()) fail(writable);
    return c;
}

// The annotations of an EDF+ or BDF+ file from its annotation signals,
// record by record, onsets counted from the first sample.
std::vector<Annotation> read_annotations(const InputFile& in, const edf_hdr_struct& h) {
    std::vector<Annotation> out;
    const bool bdf = h.filetype == EDFLIB_FILETYPE_BDFPLUS;
    if (!bdf && h.filetype != EDFLIB_FILETYPE_EDFPLUS) return out;
    const auto number = [&](std::uint64_t at, std::size_t width) {
        std::string field(width, ' ');
        in.read_exact(at, field.data(), width, "the header");
        return std::strtoll(field.c_str(), nullptr, 10);
    };
    const long long ns = number(252, 4);
    const long long header_bytes = number(184, 8);
    if (ns < 1 || ns > EDFLIB_MAXSIGNALS + 64 || header_bytes != 256 * (ns + 1)) {
        throw Error(in.path() + ": header size does not match its signals");
    }
    const std::size_t bps = bdf ? 3 : 2;
    std::uint64_t record_bytes = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> signals; // offset in the record, bytes
    for (long long s = 0; s < ns; ++s) {
        char label[17] = {0};
        in.read_exact(256 + static_cast<std::uint64_t>(s) * 16, label, 16, "the header");
        const auto samples = static_cast<std::uint64_t>(number(256 + static_cast<std::uint64_t>(ns) * 216 + s * 8, 8));
        if (trimmed(label) == (bdf ? "BDF Annotations" : "EDF Annotations")) {
            signals.push_back({record_bytes, static_cast<std::size_t>(samples * bps)});
        }
        record_bytes += samples * bps;
    }
    std::vector<char> block;
    for (long long r = 0; r < h.datarecords_in_file; ++r) {
        for (std::size_t i = 0; i < signals.size(); ++i) {
            const auto [offset, bytes] = signals[i];
            block.resize(bytes);
            in.read_exact(static_cast<std::uint64_t>(header_bytes) + static_cast<std::uint64_t>(r) * record_bytes + offset,
                          block.data(), bytes, "data record " + std::to_string(r));
            const std::string problem = parse_tals(block.data(), bytes, h.starttime_subsecond, i == 0, &out);
            if (!problem.empty()) throw Error(in.path() + ": data record " + std::to_string(r) + ": " + problem);
        }
    }
    return out;
}

long long rate_of(const edf_hdr_struct& h, int signal, const std::string& path) {
    const long long num = static_cast<long long>(h.signalparam[signal].smp_in_datarecord) * EDFLIB_TIME_DIMENSION;
    if (h.datarecord_duration <= 0 || num % h.datarecord_duration != 0) {
        throw Error(path + ": signal '" + trimmed(h.signalparam[signal].label) +
                    "' is not sampled at a whole number of Hz");
    }
    return num / h.datarecord_duration;
}

// Every signal's label, as the leads to choose from.
Recording catalogue_of(const edf_hdr_struct& h, const std::string& path) {
    Recording catalogue;
    catalogue.name = stem(path);
    for (int s = 0; s < h.edfsignals; ++s) {
        ChannelInfo ch;
        ch.name = trimmed(h.signalparam[s].label);
        catalogue.channels.push_back(ch);
    }
    return catalogue;
}

// The signals read: the chosen leads, at the rate of the first; all signals
// at that rate when none are named.
struct ChosenSignals {
    std::vector<int> picked;
    long long rate = 0;
    long long frames = 0;
};

// A named lead at another rate is refused; an unnamed one is skipped with a
// note. Error for more leads than ecgtool takes or a recording too long.
ChosenSignals choose_signals(const edf_hdr_struct& h, const Recording& catalogue, const std::string& wanted,
                             const std::string& path, std::vector<std::string>* notes) {
    ChosenSignals c;
    c.picked = pick_leads(catalogue, wanted);
    std::vector<int>& picked = c.picked;
    const long long rate = c.rate = rate_of(h, picked.front(), path);
    const std::string rate_problem = limits::rate_problem(static_cast<double>(rate));
    if (!rate_problem.empty()) {
        throw Error(path + ": sampling rate " + std::to_string(rate) + " Hz: " + rate_problem);
    }
    if (wanted.empty()) {
        picked.erase(std::remove_if(picked.begin(), picked.end(), [&](int s) { return rate_of(h, s, path) != rate; }),
                     picked.end());
    }
    for (int s = 0; s < h.edfsignals; ++s) {
        const long long r = rate_of(h, s, path);
        const bool chosen = std::find(picked.begin(), picked.end(), s) != picked.end();
        if (chosen && r != rate) {
            throw Error(path + ": lead '" + catalogue.channels[static_cast<std::size_t>(s)].name + "' is sampled at " +
                        std::to_string(r) + " Hz, the first chosen lead at " + std::to_string(rate) + " Hz");
        }
        if (!chosen && r != rate && notes) {
            notes->push_back(path + ": signal '" + catalogue.channels[static_cast<std::size_t>(s)].name + "' (" +
                             std::to_string(r) + " Hz) skipped: the leads are sampled at " + std::to_string(rate) +
                             " Hz");
        }
    }

    if (picked.size() > static_cast<std::size_t>(limits::kMaxChannels)) {
        throw Error(path + ": " + std::to_string(picked.size()) + " signals at " + std::to_string(rate) +
                    " Hz; ecgtool takes at most " + std::to_string(limits::kMaxChannels) + " (choose with --leads)");
    }
    c.frames = h.signalparam[picked.front()].smp_in_file;
    if (c.frames < 0 || c.frames > (1LL << 31) / static_cast<long long>(picked.size())) {
        throw Error(path + ": recording too long (" + std::to_string(c.frames) + " frames)");
    }
    return c;
}

// How each chosen signal is read and converted.
struct SignalReading {
    int signal = 0;
    const edf_param_struct* p = nullptr;
    Conversion c;
    double per_digital = 0.0;
};

// The chosen signals' conversions, their channels added to rec; one note
// a conversion, naming its leads.
std::vector<SignalReading> signal_readings(const edf_hdr_struct& h, const Recording& catalogue,
                                           const ChosenSignals& chosen, const std::string& path,
                                           std::vector<std::string>* notes, Recording& rec) {
    std::vector<SignalReading> out;
    std::map<std::string, std::vector<std::string>> by_note;
    std::vector<std::string> note_order;
    for (const int s : chosen.picked) {
        const edf_param_struct& p = h.signalparam[s];
        if (p.smp_in_file != chosen.frames)
            throw Error(path + ": signals of one rate hold different numbers of samples");
        SignalReading r;
        r.signal = s;
        r.p = &p;
        r.c = conversion_of(p, catalogue.channels[static_cast<std::size_t>(s)].name, path);
        r.per_digital = (p.phys_max - p.phys_min) / (static_cast<double>(p.dig_max) - p.dig_min);
        rec.channels.push_back(r.c.info);
        if (!by_note.count(r.c.note)) note_order.push_back(r.c.note);
        by_note[r.c.note].push_back(r.c.info.name);
        out.push_back(std::move(r));
    }
    if (notes) {
        for (const auto& note : note_order) {
            std::string leads;
            for (const auto& name : by_note[note]) leads += (leads.empty() ? "" : ", ") + name;
            notes->push_back(path + ": " + leads + ": " + note);
        }
    }
    return out;
}

// Frames [from, to) of the signals, converted, interleaved into out; read
// in pieces, so that out is the only copy in memory. progress after each
// signal.
void read_frames(int handle, const std::vector<SignalReading>& signals, long long from, long long to,
                 const std::string& path, std::int16_t* out, const std::function<void(double)>& progress = {}) {
    const std::size_t n = signals.size();
    const long long piece = std::max<long long>(1, std::min<long long>(to - from, 1 << 16));
    std::vector<int> buf(static_cast<std::size_t>(piece));
    for (std::size_t j = 0; j < n; ++j) {
        const SignalReading& r = signals[j];
        if (to > from && edfseek(handle, r.signal, from, EDFSEEK_SET) != from) {
            throw Error(path + ": cannot read the samples of '" + r.c.info.name + "' (file truncated?)");
        }
        for (long long at = from; at < to; at += piece) {
            check_interrupted();
            const int want = static_cast<int>(std::min(piece, to - at));
            if (edfread_digital_samples(handle, r.signal, want, buf.data()) != want) {
                throw Error(path + ": cannot read the samples of '" + r.c.info.name + "' (file truncated?)");
            }
            for (int k = 0; k < want; ++k) {
                const int d = buf[static_cast<std::size_t>(k)];
                long long v = r.c.mirror ? -1LL - d : d;
                if (!r.c.keep_digital) {
                    const double physical = r.p->phys_min + (static_cast<double>(d) - r.p->dig_min) * r.per_digital;
                    v = std::llround(physical * r.c.scale);
                }
                out[static_cast<std::size_t>(at - from + k) * n + j] =
                    static_cast<std::int16_t>(std::clamp(v, -32768LL, 32767LL));
            }
        }
        if (progress) progress(static_cast<double>(j + 1) / static_cast<double>(n));
    }
}

// The annotations, less ecgtool's end mark: a "Recording ends" inside the
// last data record with nothing after it but copies of the frame before it
// (the padding of a recording that is not a whole number of records), which
// is cut off. Any other "Recording ends" is an annotation like the others.
// Returns the frames of the recording: those before the padding.
long long add_annotations(const InputFile& input, int handle, const edf_hdr_struct& h, const ChosenSignals& chosen,
                          const std::vector<SignalReading>& signals, const std::string& path,
                          std::vector<std::string>* notes, Recording& rec) {
    const long long frames = chosen.frames;
    const auto n = static_cast<std::ptrdiff_t>(chosen.picked.size());
    const long long per_record = h.signalparam[chosen.picked.front()].smp_in_datarecord;
    // The frames of the last data record, read when an end mark asks.
    std::vector<std::int16_t> tail;
    const long long tail_from = std::max(0LL, frames - per_record);
    const auto is_padding_from = [&](long long end) {
        if (end < 1 || end >= frames || end <= frames - per_record) return false;
        if (tail.empty()) {
            tail.resize(static_cast<std::size_t>((frames - tail_from) * n));
            read_frames(handle, signals, tail_from, frames, path, tail.data());
        }
        const auto first = tail.begin() + static_cast<std::ptrdiff_t>(end - 1 - tail_from) * n;
        for (long long k = end; k < frames; ++k) {
            if (!std::equal(first, first + n, tail.begin() + static_cast<std::ptrdiff_t>(k - tail_from) * n)) {
                return false;
            }
        }
        return true;
    };
    rec.annotations = read_annotations(input, h);
    long long kept = frames;
    for (auto it = rec.annotations.begin(); it != rec.annotations.end(); ++it) {
        if (it->text != kEdfEndMark || it->duration >= 0) continue;
        const double end = std::round(it->onset * static_cast<double>(chosen.rate));
        if (end > 0 && end < static_cast<double>(frames) && is_padding_from(static_cast<long long>(end))) {
            kept = static_cast<long long>(end);
            rec.annotations.erase(it);
            break;
        }
    }
    if (notes && !rec.annotations.empty()) {
        notes->push_back(path + ": " + std::to_string(rec.annotations.size()) + " annotation" +
                         (rec.annotations.size() == 1 ? "" : "s"));
    }
    return kept;
}

// The frames per second that an annotations-only file's onsets count in:
// the coarsest of 1, 10, ... 10000 Hz at which every onset falls on a
// frame (EDF+ writes decimal onsets), else 10000 Hz.
int annotation_time_base(const std::vector<Annotation>& annotations) {
    int rate = 1;
    for (const Annotation& a : annotations) {
        while (rate < 10000) {
            const double at = a.onset * rate;
            if (std::fabs(at - std::round(at)) <= 1e-6 * std::max(1.0, std::fabs(at))) break;
            rate *= 10;
        }
    }
    return rate;
}

// A file of annotation signals alone (EDF+ and BDF+ allow one): a recording
// of no channels and no frames holding its annotations.
Recording annotations_only(const InputFile& input, const edf_hdr_struct& h, const std::string& path,
                           const std::string& wanted) {
    if (h.filetype != EDFLIB_FILETYPE_EDFPLUS && h.filetype != EDFLIB_FILETYPE_BDFPLUS) {
        throw Error(path + ": no signals");
    }
    if (!wanted.empty()) throw Error(path + ": no signals to choose leads from (the file holds annotations only)");
    Recording rec;
    rec.name = stem(path);
    rec.annotations = read_annotations(input, h);
    rec.rate = annotation_time_base(rec.annotations);
    return rec;
}

// The start time and date; 01.01.1985 00:00:00 is EDF's start of an
// anonymous or undated recording: not known.
void set_start(const edf_hdr_struct& h, Recording& rec) {
    const bool anonymous = h.startdate_year == 1985 && h.startdate_month == 1 && h.startdate_day == 1 &&
                           h.starttime_hour == 0 && h.starttime_minute == 0 && h.starttime_second == 0 &&
                           h.starttime_subsecond == 0;
    if (anonymous) return;
    rec.base_time = two(h.starttime_hour) + ":" + two(h.starttime_minute) + ":" + two(h.starttime_second);
    if (h.starttime_subsecond > 0) {
        char frac[32];
        std::snprintf(frac, sizeof frac, ".%03lld", h.starttime_subsecond / 10000);
        rec.base_time += frac;
    }
    rec.base_date = two(h.startdate_day) + "/" + two(h.startdate_month) + "/" + std::to_string(h.startdate_year);
}

} // namespace

Recording read_edf(const std::string& path, const std::string& wanted, std::vector<std::string>* notes,
                   const std::function<void(double)>& progress, std::size_t first, std::size_t end) {
    const InputFile input(path); // a regular file, checked without blocking; never an output of this run
    auto hdr = std::make_unique<edf_hdr_struct>();
    // The annotations are read below, record by record: EDFlib's own list
    // takes some 580 bytes an annotation.
    const std::string name = readable_path(path);
    const EdfOpen handle(name, *hdr);
    if (handle.get() < 0) throw Error(path + ": " + open_problem(hdr->filetype));
    const edf_hdr_struct& h = *hdr;
    if (h.edfsignals < 1) {
        Recording rec = annotations_only(input, h, path, wanted);
        set_start(h, rec);
        add_identity(h, rec);
        return rec;
    }
    const Recording catalogue = catalogue_of(h, path);
    const ChosenSignals chosen = choose_signals(h, catalogue, wanted, path, notes);
    Recording rec = catalogue.header_only();
    rec.rate = static_cast<int>(chosen.rate);
    const std::vector<SignalReading> signals = signal_readings(h, catalogue, chosen, path, notes, rec);
    const auto frames =
        static_cast<std::size_t>(add_annotations(input, handle.get(), h, chosen, signals, path, notes, rec));
    end = std::min(end, frames);
    first = std::min(first, end);
    rec.samples.assign((end - first) * signals.size(), 0);
    read_frames(handle.get(), signals, static_cast<long long>(first), static_cast<long long>(end), path,
                rec.samples.data(), progress);
    set_start(h, rec);
    if (first > 0 || end < frames) keep_header_frames(rec, first, end);
    add_identity(h, rec);
    return rec;
}

} // namespace ecgtool
