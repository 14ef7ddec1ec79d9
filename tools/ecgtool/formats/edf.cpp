/*
 * Reads EDF and BDF files into a Recording of interleaved 16-bit samples and writes a Recording
 * back as EDF+ or BDF+, both through EDFlib. Reading picks leads of one sampling rate, decides per
 * signal whether its digital values can be kept or must be requantised, then takes over
 * annotations, start time and identification fields. Writing fills one-second data records in a
 * scratch file, whose bytes go to the output set only after EDFlib has closed it. The two
 * directions share conventions: the end mark annotation that undoes padding, and the "<field>:
 * value" comment lines.
 */
#include "formats/edf.hpp"

#include <edflib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "base/decimal.hpp"
#include "base/error.hpp"
#include "base/standard_streams.hpp"
#include "base/text_parse.hpp"
#include "model/leads.hpp"

namespace ecgtool {

namespace {

// Closes an EDFlib handle when it goes out of scope.
class EdfHandle {
public:
    explicit EdfHandle(int h) : h_(h) {}
    ~EdfHandle() {
        // A negative handle means the open failed or close() has already run, so there is nothing
        // to close.
        if (h_ >= 0) edfclose_file(h_);
    }
    EdfHandle(const EdfHandle&) = delete;
    EdfHandle& operator=(const EdfHandle&) = delete;
    int get() const { return h_; }
    // Closes now; false when EDFlib could not complete the file.
    bool close() {
        const int h = h_;
        // The handle is cleared before closing so that the destructor cannot close it a second
        // time, even when edfclose_file reports a failure.
        h_ = -1;
        return edfclose_file(h) == 0;
    }

private:
    int h_;
};

// A scratch file beside the target for EDFlib to write (EDFlib writes to a
// path of its own opening); removed at the end. Its bytes then go into the
// command's output set.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& target) {
        // A stream's scratch file goes where temporaries go, not beside it.
        std::string pattern = (stream_descriptor(target, 1) ? temporary_dir() + "ecgtool" : target) + ".edflib-XXXXXX";
        // mkstemp replaces the six X in place and creates the file, which reserves a unique name.
        // The descriptor is not needed, because EDFlib opens the path by itself.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw Error(target + ": cannot create a file in its directory");
        ::close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }
    Bytes bytes() const {
        std::ifstream in(path_, std::ios::binary);
        Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reaching the end of the file is the normal way for the copy to stop; only a failure
        // without it counts as a read error.
        if (!in.eof() && in.fail()) throw Error(path_ + ": cannot read back");
        return out;
    }

private:
    std::string path_;
};

// EDF pads its text fields with spaces. Tabs are removed at the end only, and a field of nothing
// but spaces becomes empty.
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
    // A throwaway channel lends its unit parsing, so that voltages are recognised by the same rule
    // as everywhere else.
    ChannelInfo probe;
    probe.units = dimension;
    return probe.microvolts_per_unit();
}

std::string stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A name whose only dot comes first, such as ".edf", is kept whole; otherwise the record name
    // would be empty.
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

// The outcome of conversion_of for one signal: the channel description, the recipe for its
// samples, and a note for the user. `scale` is used only when keep_digital is false.
struct Conversion {
    ChannelInfo info;
    bool keep_digital = true; // samples are the file's digital values
    double scale = 0.0;       // else: sample = round(physical * scale)
    std::string note;
};

// How one signal's values become 16-bit samples.
Conversion conversion_of(const edf_param_struct& p, const std::string& name) {
    Conversion c;
    c.info.name = name;
    c.info.adc_resolution = 16;
    const std::string dim = trimmed(p.physdimension);
    const double dig_range = static_cast<double>(p.dig_max) - p.dig_min;
    const double phys_range = p.phys_max - p.phys_min;
    // The two ranges define a straight line. Digital -32768..32767 over physical -3276.8..3276.7
    // gives 10 digital units per physical unit and a zero at digital 0.
    const double per_physical = dig_range / phys_range; // digital units per physical unit
    const double zero = p.dig_min - p.phys_min * per_physical; // digital value of physical 0
    const double uv = microvolts_per(dim);
    const bool fits = p.dig_min >= -32768 && p.dig_max <= 32767;
    // The tolerance of 0.05 absorbs rounding in the header's short decimal figures. The magnitude
    // test keeps the later conversion of the zero to int within range.
    const bool whole_zero = std::fabs(zero - std::round(zero)) < 0.05 && std::fabs(zero) < 2147483647.0;
    if (dim.empty() && p.phys_min == p.dig_min && p.phys_max == p.dig_max) {
        // Written without a calibration: physical = digital.
        c.info.gain = 0.0;
        c.info.units = "mV";
        c.note = "not calibrated";
        return c;
    }
    c.info.units = uv > 0 ? "mV" : dim;
    // Voltages are brought to mV whatever the file uses: for uV the factor is 1000 file units per
    // mV, for mV it is 1. Other dimensions keep their own unit.
    const double unit_factor = uv > 0 ? 1000.0 / uv : 1.0; // file units per output unit
    if (fits && whole_zero) {
        // With the range above in uV this is 65535 * 1000 / 6553.5 = 10000 units/mV.
        c.info.gain = without_binary_noise(dig_range * unit_factor / phys_range);
        c.info.baseline = static_cast<int>(std::lround(zero));
        c.info.adc_zero = c.info.baseline; // the zero level of the filters
        c.note = "digital values kept, " + format_number(c.info.gain) + " units/" + c.info.units;
    } else {
        // Too many bits for 16 (BDF) or a fractional zero: requantise so that
        // the physical range fills the 16-bit range, at a gain of two
        // significant digits.
        const double peak = std::max(std::fabs(p.phys_max), std::fabs(p.phys_min)) / unit_factor;
        double gain = 32767.0 / peak;
        // The power of ten that leaves two digits before the point. A peak of 262.144 mV gives a
        // gain of about 124.996, a decade of 10 and a final gain of 120. Rounding down matters:
        // the peak then lands at about 31457, inside 16 bits, where rounding up could exceed them.
        const double decade = std::pow(10.0, std::floor(std::log10(gain)) - 1);
        gain = without_binary_noise(std::floor(gain / decade) * decade); // 3.9, not 3.9000000000000004
        c.keep_digital = false;
        // Samples are computed from the file's own units, so the gain is converted back: 120
        // units/mV is 0.12 per uV.
        c.scale = gain / unit_factor;
        c.info.gain = gain;
        c.info.baseline = 0;
        c.note = "requantised to " + format_number(gain) + " units/" + c.info.units;
    }
    if (!dim.empty() && uv > 0 && dim != "mV") c.note += " (" + dim + " in the file)";
    return c;
}

// Samples per data record divided by the record's duration, which EDFlib gives in units of 100 ns.
// The integer remainder test accepts 128 samples in 0.5 s as 256 Hz and rejects a rate that is not
// whole.
long long rate_of(const edf_hdr_struct& h, int signal, const std::string& path) {
    const long long num = static_cast<long long>(h.signalparam[signal].smp_in_datarecord) * EDFLIB_TIME_DIMENSION;
    if (h.datarecord_duration <= 0 || num % h.datarecord_duration != 0) {
        throw Error(path + ": signal '" + trimmed(h.signalparam[signal].label) +
                    "' is not sampled at a whole number of Hz");
    }
    return num / h.datarecord_duration;
}

} // namespace

Recording read_edf(const std::string& path, const std::string& wanted, std::vector<std::string>* notes,
                   const std::function<void(double)>& progress) {
    const InputFile input(path); // a regular file, checked without blocking; never an output of this run
    auto hdr = std::make_unique<edf_hdr_struct>();
    if (edfopen_file_readonly(readable_path(path).c_str(), hdr.get(), EDFLIB_READ_ALL_ANNOTATIONS) < 0) {
        throw Error(path + ": " + open_problem(hdr->filetype));
    }
    // Owned from here on, so each later throw still closes the file.
    EdfHandle handle(hdr->handle);
    const edf_hdr_struct& h = *hdr;
    if (h.edfsignals < 1) throw Error(path + ": no signals (only annotations)");

    // A recording with names only, enough for pick_leads to resolve the wanted leads to signal
    // indices.
    Recording catalogue;
    catalogue.name = stem(path);
    for (int s = 0; s < h.edfsignals; ++s) {
        ChannelInfo ch;
        ch.name = trimmed(h.signalparam[s].label);
        catalogue.channels.push_back(ch);
    }
    std::vector<int> picked = pick_leads(catalogue, wanted);
    const long long rate = rate_of(h, picked.front(), path);
    if (rate > 1000000) throw Error(path + ": sampling rate " + std::to_string(rate) + " Hz is too high");
    // The first picked lead sets the rate. When no leads were asked for, signals at other rates
    // are dropped; when they were, the loop below treats a different rate as an error, because
    // dropping a requested lead silently would be wrong.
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

    const long long frames = h.signalparam[picked.front()].smp_in_file;
    // Limits frames times leads to 2^31 before memory is reserved; dividing instead of multiplying
    // avoids overflow. With two leads the limit is 1073741824 frames.
    if (frames < 0 || frames > (1LL << 31) / static_cast<long long>(picked.size())) {
        throw Error(path + ": recording too long (" + std::to_string(frames) + " frames)");
    }
    Recording rec = catalogue.header_only();
    rec.rate = static_cast<int>(rate);
    const std::size_t n = picked.size();
    rec.samples.assign(static_cast<std::size_t>(frames) * n, 0);
    // Holds one whole signal and is reused for each lead, since EDFlib reads signal by signal
    // while the recording is stored frame by frame.
    std::vector<int> buf(static_cast<std::size_t>(frames));
    std::map<std::string, std::vector<std::string>> by_note;
    // The map sorts by text, so this list remembers the order in which notes first appeared. Leads
    // with the same note share one line.
    std::vector<std::string> note_order;
    for (std::size_t j = 0; j < n; ++j) {
        const int s = picked[j];
        const edf_param_struct& p = h.signalparam[s];
        if (p.smp_in_file != frames) throw Error(path + ": signals of one rate hold different numbers of samples");
        const Conversion c = conversion_of(p, catalogue.channels[static_cast<std::size_t>(s)].name);
        rec.channels.push_back(c.info);
        if (frames > 0 && edfread_digital_samples(handle.get(), s, static_cast<int>(frames), buf.data()) != frames) {
            throw Error(path + ": cannot read the samples of '" + c.info.name + "' (file truncated?)");
        }
        // The inverse of per_physical in conversion_of, used to return to physical values before
        // rescaling.
        const double per_digital = (p.phys_max - p.phys_min) / (static_cast<double>(p.dig_max) - p.dig_min);
        for (long long k = 0; k < frames; ++k) {
            const int d = buf[static_cast<std::size_t>(k)];
            long long v = d;
            if (!c.keep_digital) {
                const double physical = p.phys_min + (static_cast<double>(d) - p.dig_min) * per_digital;
                v = std::llround(physical * c.scale);
            }
            // Sample k of the j-th picked lead goes to k * n + j. A value outside 16 bits
            // saturates instead of wrapping to the opposite sign.
            rec.samples[static_cast<std::size_t>(k) * n + j] = static_cast<std::int16_t>(std::clamp(v, -32768LL, 32767LL));
        }
        if (!by_note.count(c.note)) note_order.push_back(c.note);
        by_note[c.note].push_back(c.info.name);
        if (progress) progress(static_cast<double>(j + 1) / static_cast<double>(n));
    }
    if (notes) {
        for (const auto& note : note_order) {
            std::string leads;
            for (const auto& name : by_note[note]) leads += (leads.empty() ? "" : ", ") + name;
            notes->push_back(path + ": " + leads + ": " + note);
        }
    }

    for (long long i = 0; i < h.annotations_in_file; ++i) {
        edf_annotation_struct a{};
        if (edf_get_annotation(handle.get(), static_cast<int>(i), &a) != 0) break;
        Annotation out;
        out.onset = static_cast<double>(a.onset) / EDFLIB_TIME_DIMENSION;
        // A negative duration means that none was given and is stored as -1.
        out.duration = a.duration_l < 0 ? -1.0 : static_cast<double>(a.duration_l) / EDFLIB_TIME_DIMENSION;
        out.text = a.annotation;
        const long long end = std::llround(out.onset * rate);
        // Undoes the padding of add_edf. The mark must fall within the last second, as padding is
        // shorter than one data record; elsewhere it is kept as an ordinary annotation. With 2500
        // frames at 250 Hz, a mark at 9.6 s cuts the recording to 2400 frames.
        if (out.text == kEdfEndMark && end < static_cast<long long>(rec.frames()) && end > frames - rate) {
            rec.samples.resize(static_cast<std::size_t>(end) * n);
            continue;
        }
        rec.annotations.push_back(out);
    }
    if (notes && !rec.annotations.empty()) {
        notes->push_back(path + ": " + std::to_string(rec.annotations.size()) + " annotation" +
                         (rec.annotations.size() == 1 ? "" : "s"));
    }

    // 01.01.1985 00:00:00 is EDF's start of an anonymous or undated
    // recording: not known.
    const bool anonymous = h.startdate_year == 1985 && h.startdate_month == 1 && h.startdate_day == 1 &&
                           h.starttime_hour == 0 && h.starttime_minute == 0 && h.starttime_second == 0 &&
                           h.starttime_subsecond == 0;
    if (!anonymous) {
        rec.base_time = two(h.starttime_hour) + ":" + two(h.starttime_minute) + ":" + two(h.starttime_second);
        if (h.starttime_subsecond > 0) {
            char frac[32];
            // 100 ns units cut to milliseconds: 1234567 becomes ".123".
            std::snprintf(frac, sizeof frac, ".%03lld", h.starttime_subsecond / 10000);
            rec.base_time += frac;
        }
        rec.base_date = two(h.startdate_day) + "/" + two(h.startdate_month) + "/" + std::to_string(h.startdate_year);
    }
    add_identity(h, rec);
    return rec;
}

namespace {

struct StartTime {
    int year = 1985, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int subsecond = 0; // 100 ns units
    bool known = false;
};

// The WFDB-style base time and date as EDF's start; unknown or out of EDF's
// range (1985-2084) gives the anonymous start 1985-01-01 00:00:00.
StartTime start_of(const Recording& rec) {
    StartTime t;
    if (rec.base_time.empty() || rec.base_date.empty()) return t;
    int d = 0, mo = 0, y = 0, hh = 0, mi = 0;
    double ss = 0;
    char tail = 0;
    // The extra %c detects trailing text: a clean date converts exactly three items, while
    // anything after the year makes it four and the date is refused.
    if (std::sscanf(rec.base_date.c_str(), "%d/%d/%d%c", &d, &mo, &y, &tail) != 3) return t;
    if (std::sscanf(rec.base_time.c_str(), "%d:%d:%lf%c", &hh, &mi, &ss, &tail) != 3) return t;
    // The seconds test is written as a negated condition so that a NaN, which sscanf can read, is
    // refused too.
    if (y < 1985 || y > 2084 || mo < 1 || mo > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 || mi < 0 || mi > 59 ||
        !(ss >= 0 && ss < 60)) {
        return t;
    }
    t.year = y, t.month = mo, t.day = d, t.hour = hh, t.minute = mi;
    t.second = static_cast<int>(std::floor(ss));
    // Rounded to steps of 100 us, each worth 1000 units: 30.5 s leaves 0.5, which is 5000 steps or
    // 5000000 units.
    t.subsecond = static_cast<int>(std::lround((ss - t.second) * 1e4)) * 1000;
    // A fraction such as 0.99996 rounds up to a full second, which the field cannot hold, so it is
    // capped one step below.
    if (t.subsecond > 9999000) t.subsecond = 9999000;
    t.known = true;
    return t;
}

// "<field>: value" comment lines that EDF+ holds in its identification
// fields; the field's setter, or null for any other line.
using Setter = int (*)(int, const char*);

// Only the first letter counts, so "M" and "Male" both work. Any other text returns -1, and the
// line is then counted as not written.
int set_sex(int handle, const char* value) {
    if (value[0] == 'M' || value[0] == 'm') return edf_set_gender(handle, 1);
    if (value[0] == 'F' || value[0] == 'f') return edf_set_gender(handle, 0);
    return -1;
}

// Parses the lines that add_identity makes. For " <sex>: Male" the key is "sex" and the value
// "Male". False covers a line of another shape, a key without a setter such as "patient", and a
// value EDFlib refuses; add_edf counts them all alike.
bool set_identity(int handle, const std::string& line) {
    static const std::vector<std::pair<std::string, Setter>> setters = {
        {"patient code", edf_set_patientcode},     {"sex", set_sex},
        {"patient name", edf_set_patientname},     {"patient additional", edf_set_patient_additional},
        {"admin code", edf_set_admincode},         {"technician", edf_set_technician},
        {"equipment", edf_set_equipment},          {"recording additional", edf_set_recording_additional},
    };
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '<') return false;
    const std::size_t close = line.find(">: ", i);
    if (close == std::string::npos) return false;
    const std::string key = line.substr(i + 1, close - i - 1);
    const std::string value = line.substr(close + 3);
    if (value.find('<') != std::string::npos) return false; // several fields on one line
    for (const auto& [name, set] : setters) {
        if (name == key) return set(handle, value.c_str()) == 0;
    }
    return false;
}

// The physical range of a channel over the digital range -32768..32767, in
// a dimension whose figures fit EDF's eight-character fields.
struct PhysicalRange {
    double min = 0, max = 0;
    std::string dimension;
};

PhysicalRange physical_range(const ChannelInfo& ch) {
    PhysicalRange r;
    // The dimension stays empty here. With a baseline of 0 the physical and digital ranges are
    // then equal, which is how conversion_of recognises an uncalibrated signal on reading.
    if (!(ch.gain > 0)) { // not calibrated: physical = digital - baseline
        r.min = -32768.0 - ch.baseline, r.max = 32767.0 - ch.baseline;
        return r;
    }
    const double uv = ch.microvolts_per_unit();
    if (uv <= 0) {
        r.min = (-32768.0 - ch.baseline) / ch.gain, r.max = (32767.0 - ch.baseline) / ch.gain;
        r.dimension = ch.units.substr(0, 8);
        return r;
    }
    // Digital units per microvolt: 200 units/mV gives 0.2, and with baseline 0 a range of
    // -163840..163835 uV.
    const double per_uv = ch.gain / uv;
    r.min = (-32768.0 - ch.baseline) / per_uv, r.max = (32767.0 - ch.baseline) / per_uv;
    r.dimension = "uV";
    // Moves to a larger unit only when the figures are too long. At 1 unit/mV the range reaches
    // -32768000 uV and becomes -32768 mV.
    for (const char* bigger : {"mV", "V"}) {
        if (std::max(std::fabs(r.min), std::fabs(r.max)) < 9999999.5) break;
        r.min /= 1000.0, r.max /= 1000.0, r.dimension = bigger;
    }
    return r;
}

void check(int rc, const std::string& path, const std::string& what) {
    if (rc != 0) throw Error(path + ": EDFlib refuses " + what);
}

} // namespace

// Builds the complete file in a scratch file and hands its bytes to `out`; committing is left to
// the caller. EDFlib takes header settings only before the first samples are written, so channels,
// start time, identity and the number of annotation signals all come before the data loop.
void add_edf(OutputSet& out, const std::string& path, const Recording& rec, EdfType type,
             std::vector<std::string>* notes) {
    const int nsig = rec.channel_count();
    if (nsig < 1) throw Error(path + ": no channels to write");
    if (rec.rate < 1) throw Error(path + ": no sampling rate");
    const auto rate = static_cast<std::size_t>(rec.rate);
    const std::size_t frames = rec.frames();
    if (frames == 0) throw Error(path + ": no frames to write");
    // EDFlib's data records last one second by default, so each holds `rate` frames per channel
    // and the count is rounded up: 1001 frames at 250 Hz need 5 records with 249 frames of
    // padding.
    const std::size_t records = (frames + rate - 1) / rate;
    const std::size_t padded = records * rate - frames;
    if (records > 99999999) throw Error(path + ": too long for EDF (" + std::to_string(records) + " s)");

    PendingFile& target = out.add(path);
    // Declared before the handle so that, on a throw, the handle is closed first and the scratch
    // file removed after it.
    ScratchFile scratch(path);
    EdfHandle handle(edfopen_file_writeonly(scratch.path().c_str(),
                                            type == EdfType::bdf ? EDFLIB_FILETYPE_BDFPLUS : EDFLIB_FILETYPE_EDFPLUS,
                                            nsig));
    if (handle.get() < 0) throw Error(path + ": EDFlib cannot create the file (error " + std::to_string(handle.get()) + ")");
    const int h = handle.get();
    for (int c = 0; c < nsig; ++c) {
        const ChannelInfo& ch = rec.channels[static_cast<std::size_t>(c)];
        const PhysicalRange r = physical_range(ch);
        const std::string what = "channel '" + ch.name + "'";
        check(edf_set_samplefrequency(h, c, rec.rate), path, "the sampling rate");
        // The 16-bit range is declared for BDF as well. physical_range is computed over these same
        // limits, so the two must change together.
        check(edf_set_digital_maximum(h, c, 32767), path, "the digital maximum");
        check(edf_set_digital_minimum(h, c, -32768), path, "the digital minimum");
        check(edf_set_physical_maximum(h, c, r.max), path, "the physical maximum of " + what);
        check(edf_set_physical_minimum(h, c, r.min), path, "the physical minimum of " + what);
        check(edf_set_physical_dimension(h, c, r.dimension.c_str()), path, "the physical dimension of " + what);
        check(edf_set_label(h, c, ch.name.substr(0, 16).c_str()), path, "the label of " + what);
        if (ch.name.size() > 16 && notes) notes->push_back(path + ": label '" + ch.name + "' cut to 16 characters");
    }
    const StartTime t = start_of(rec);
    check(edf_set_startdatetime(h, t.year, t.month, t.day, t.hour, t.minute, t.second), path, "the start time");
    check(edf_set_subsecond_starttime(h, t.subsecond), path, "the start time");
    if (!t.known && notes) {
        notes->push_back(path + ": start " + (rec.base_time.empty() ? "not known" : "out of EDF's range") +
                         ", written as 01.01.1985 00:00:00");
    }
    // Counts the comment lines that EDF+ has no field for. Comments attached to a channel are not
    // tried at all and count in full.
    std::size_t not_held = 0;
    for (const auto* lines : {&rec.leading_comments, &rec.comments}) {
        for (const auto& line : *lines) not_held += set_identity(h, line) ? 0 : 1;
    }
    for (const auto& ch : rec.channels) not_held += ch.comments_before.size();
    if (not_held && notes) {
        notes->push_back(path + ": " + std::to_string(not_held) + " header comment line" + (not_held == 1 ? "" : "s") +
                         " not written (EDF+ holds only its identification fields)");
    }
    // Each annotation signal holds one annotation per data record.
    const std::size_t annotations = rec.annotations.size() + (padded ? 1 : 0);
    // Rounded up so that the annotations, including the end mark, fit into the records, and held
    // between 1 and 64: 11 annotations over 5 records need 3 signals.
    const std::size_t per_record = std::min<std::size_t>(64, std::max<std::size_t>(1, (annotations + records - 1) / records));
    check(edf_set_number_of_annotation_signals(h, static_cast<int>(per_record)), path, "the annotation signals");

    // One data record, laid out channel after channel as edf_blockwrite_digital_samples expects,
    // unlike the interleaved recording.
    std::vector<int> buf(rate * static_cast<std::size_t>(nsig));
    for (std::size_t r = 0; r < records; ++r) {
        for (int c = 0; c < nsig; ++c) {
            for (std::size_t k = 0; k < rate; ++k) {
                // Past the end the last frame is repeated, which avoids a jump in the signal
                // within the padding.
                const std::size_t frame = std::min(r * rate + k, frames - 1);
                buf[static_cast<std::size_t>(c) * rate + k] = rec.at(frame, c);
            }
        }
        if (edf_blockwrite_digital_samples(h, buf.data()) != 0) throw Error(path + ": write error");
    }
    const auto ticks = [](double seconds) { return std::llround(seconds * 1e4); }; // 100 us units
    for (const auto& a : rec.annotations) {
        check(edfwrite_annotation_utf8(h, ticks(a.onset), a.duration < 0 ? -1 : ticks(a.duration), a.text.c_str()),
              path, "an annotation");
    }
    if (padded) {
        // Placed at the true end of the data, so that read_edf can cut the padding off again.
        check(edfwrite_annotation_utf8(h, ticks(static_cast<double>(frames) / rec.rate), -1, kEdfEndMark), path,
              "an annotation");
        if (notes) {
            notes->push_back(path + ": " + std::to_string(padded) + " frame" + (padded == 1 ? "" : "s") +
                             " of padding fill the last data record; the annotation \"" + kEdfEndMark +
                             "\" marks the end");
        }
    }
    // Closed explicitly because EDFlib finishes the annotations and header at this point and can
    // still fail. The scratch file must not be read before it.
    if (!handle.close()) throw Error(path + ": EDFlib could not complete the file");
    target.write(scratch.bytes());
}

// Writes a single file as an output set of its own; the commit is reached only when add_edf has
// not thrown.
void write_edf(const std::string& path, const Recording& rec, EdfType type, std::vector<std::string>* notes) {
    OutputSet out;
    add_edf(out, path, rec, type, notes);
    out.commit();
}

} // namespace ecgtool
