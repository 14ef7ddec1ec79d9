// ecgtool against a hostile or careless user: special files and links as
// outputs and inputs, outputs that are inputs, outputs in the way, values
// beyond range, huge and endless signal files, interrupted runs. Each case
// checks the exit status, the one-line message and every path of the
// directory before and after: nothing replaced, nothing half-written,
// nothing left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "records/formats/container.hpp"
#include "records/formats/wfdb.hpp"
#include "records/model/synth.hpp"
#include "support/coded_records.hpp"
#include "support/files.hpp"
#include "support/tool_run.hpp"

namespace ecgtool {
namespace {

using test::ScratchDir;

// What a path is: its kind and, for a regular file its bytes, for a link
// its target.
std::string state_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "absent";
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        return "link to " + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISDIR(st.st_mode)) return "directory";
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode)) return "character device";
    if (!S_ISREG(st.st_mode)) return "other";
    if (st.st_size > (1 << 26)) return "large file of " + std::to_string(st.st_size) + " bytes"; // sparse
    return "file: " + test::get_file(path);
}

std::map<std::string, std::string> states(const ScratchDir& dir) {
    std::map<std::string, std::string> out;
    for (const auto& f : dir.files()) out[f] = state_of(dir / f);
    return out;
}

// A small 2-lead record "rec" and its container "rec.pack".
void record_and_container(const ScratchDir& dir) {
    SynthOptions o;
    o.seconds = 12;
    Recording rec = synth_ecg(o);
    rec.channels.resize(2);
    std::vector<std::int16_t> two;
    for (std::size_t k = 0; k < rec.samples.size() / 8; ++k) two.insert(two.end(), &rec.samples[8 * k], &rec.samples[8 * k + 2]);
    rec.samples = two;
    write_wfdb(dir / "rec", rec);
    ASSERT_EQ(test::ecgtool(dir, "pack rec -o rec.pack --quiet").status, 0);
}

// A container of rec's records with its header values spoilt (checksums
// made to match: only the value checks can refuse it).
void spoilt_container(const ScratchDir& dir, const std::string& name, const std::function<void(Container&)>& spoil) {
    const std::string good = test::get_file(dir / "rec.pack");
    Container c = parse_container(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), "rec.pack");
    spoil(c);
    const Bytes b = serialize_container(c);
    test::put_file(dir / name, std::string(b.begin(), b.end()));
}

// rec.pack (two coded records: 5000 and 1000 frames) with its second
// record, as `edit` makes it from the record's frames, attribute text and
// coded block, in place of the record and what follows.
struct StoredRecord {
    std::uint32_t frames;
    std::string attr;
    Bytes coded;
};
void second_record(const ScratchDir& dir, const std::string& name, const std::function<Bytes(const StoredRecord&)>& edit) {
    const std::string good = test::get_file(dir / "rec.pack");
    const Bytes b(good.begin(), good.end());
    const Container c = parse_container(b.data(), b.size(), "rec.pack");
    const auto u32 = [&b](std::size_t at) {
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
    };
    std::size_t at = container_header_bytes(c, 2).size();
    at += 16 + u32(at + 4) + u32(at + 8); // the first record
    const std::size_t coded_at = at + 12 + u32(at + 8);
    const StoredRecord r{u32(at), c.records[1].attr,
                         Bytes(b.begin() + static_cast<long>(coded_at), b.begin() + static_cast<long>(coded_at + u32(at + 4)))};
    Bytes out(b.begin(), b.begin() + static_cast<long>(at));
    const Bytes tail = edit(r);
    out.insert(out.end(), tail.begin(), tail.end());
    test::put_file(dir / name, std::string(out.begin(), out.end()));
}

void make_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

void sparse_file(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

struct Hostile {
    const char* what;
    std::function<void(const ScratchDir&)> setup; // beyond the record and its container
    std::string args;
    int status;
    std::string message; // the one line on standard error, without "ecgtool: " and '\n'
};

std::vector<Hostile> hostile_cases() {
    const auto none = [](const ScratchDir&) {};
    const auto old_outputs = [](const ScratchDir& dir) {
        test::put_file(dir / "po.hea", "old header");
        test::put_file(dir / "po.dat", "old data");
        test::put_file(dir / "p.svg", "old plot");
    };
    return {
        // Outputs that are not regular files, or are links.
        {"FIFO as plot", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d / "f.svg").c_str(), 0600), 0); },
         "filter rec -o po --plot f.svg", 1, "f.svg: is a FIFO, not a regular file"},
        {"FIFO as signal file", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d / "po.dat").c_str(), 0600), 0); },
         "unpack rec.pack -o po", 1, "po.dat: is a FIFO, not a regular file"},
        {"socket as container", [](const ScratchDir& d) { make_socket(d / "s.pack"); }, "pack rec -o s.pack", 1,
         "s.pack: is a socket, not a regular file"},
        {"directory as header", [](const ScratchDir& d) { ASSERT_EQ(::mkdir((d / "hdir.hea").c_str(), 0700), 0); },
         "filter rec -o hdir", 1, "hdir.hea: is a directory"},
        {"link to a file as plot",
         [](const ScratchDir& d) {
             test::put_file(d / "victim.txt", "keep me");
             ASSERT_EQ(::symlink("victim.txt", (d / "l.svg").c_str()), 0);
         },
         "filter rec -o po --plot l.svg", 1, "l.svg: is a symbolic link; outputs are not written through links"},
        {"dangling link as header", [](const ScratchDir& d) { ASSERT_EQ(::symlink("nowhere", (d / "po.hea").c_str()), 0); },
         "filter rec -o po", 1, "po.hea: is a symbolic link; outputs are not written through links"},
        // Outputs that are the command's inputs (same path, another name).
        {"container over the input's signal file", none, "pack rec -o rec.dat", 1,
         "rec.dat: is an input of this command; it is not overwritten"},
        {"record over the input record", none, "filter rec -o rec", 1,
         "rec.dat: is an input of this command; it is not overwritten"},
        {"signal file as a hard link of the input",
         [](const ScratchDir& d) { ASSERT_EQ(::link((d / "rec.pack").c_str(), (d / "po.dat").c_str()), 0); },
         "unpack rec.pack -o po", 1, "po.dat: is an input of this command; it is not overwritten"},
        {"plot over the raw input",
         [](const ScratchDir& d) { test::put_file(d / "in.raw", std::string(2 * 2 * 5000, '\x01')); },
         "filter in.raw --raw --channels 2 --rate 500 -o po --plot in.raw", 1,
         "in.raw: is an input of this command; it is not overwritten"},
        // A failure after the checks leaves the earlier outputs as they were.
        {"plot window beyond the record", old_outputs, "filter rec -o po --plot p.svg --from 100", 2,
         "--from 100 must lie inside the recording (0 .. 12.0 s)"},
        {"plot in a missing directory", old_outputs, "stream rec -o po --plot nodir/p.svg", 1,
         "nodir/p.svg: cannot create: No such file or directory"},
        {"streaming fails once its signal file is begun", old_outputs, "stream rec -o po --plot p.svg --hp 240", 1,
         "rec: SetData stopped inside block 2 at frame 449 (a floating-point failure in the filter: check --hp and the "
         "zero levels)"},
        // Values beyond range from the command line, a header, a container.
        {"zero level beyond int", none, "filter rec -o po --zero 3e9", 2,
         "--zero: 3000000000 must lie in -32768 .. 32767 (16-bit ADC units)"},
        {"NaN zero level in a container",
         [](const ScratchDir& d) { spoilt_container(d, "nan.pack", [](Container& c) { c.zero[0] = std::nan(""); }); },
         "unpack nan.pack -o po", 1, "nan.pack: bad zero level of channel 1 (nan; ADC values are 16-bit)"},
        {"infinite zero level in a container",
         [](const ScratchDir& d) { spoilt_container(d, "inf.pack", [](Container& c) { c.zero[1] = -HUGE_VAL; }); },
         "unpack inf.pack -o po", 1, "inf.pack: bad zero level of channel 2 (-inf; ADC values are 16-bit)"},
        {"rate beyond the limit in a header",
         [](const ScratchDir& d) { test::put_file(d / "fast.hea", "fast 1 1000000 10\nfast.dat 16\n"); }, "filter fast -o po",
         1, "fast.hea: line 1: sampling frequency 1000000 above 100000 Hz"},
        {"rate beyond the limit for raw input", none, "filter rec.dat --raw --channels 2 --rate 2147483647 -o po", 2,
         "--rate: 2147483647 must be a whole number in 1 .. 100000 Hz"},
        // Inputs that are not regular files, and huge ones.
        {"FIFO as header", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d / "ff.hea").c_str(), 0600), 0); },
         "filter ff -o po", 1, "ff.hea: is a FIFO, not a regular file"},
        {"FIFO as signal file",
         [](const ScratchDir& d) {
             test::put_file(d / "fs.hea", "fs 1 500 10\nfs.dat 16\n");
             ASSERT_EQ(::mkfifo((d / "fs.dat").c_str(), 0600), 0);
         },
         "filter fs -o po", 1, "fs.dat: is a FIFO, not a regular file"},
        {"FIFO as container", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d / "f.pack").c_str(), 0600), 0); },
         "unpack f.pack -o po", 1, "f.pack: is a FIFO, not a regular file"},
        {"FIFO as raw input", [](const ScratchDir& d) { ASSERT_EQ(::mkfifo((d / "f.raw").c_str(), 0600), 0); },
         "filter f.raw --raw --channels 1 --rate 500 -o po", 1, "f.raw: is a FIFO, not a regular file"},
        {"device as signal file", [](const ScratchDir& d) { test::put_file(d / "dz.hea", "dz 1 500 10\n/dev/zero 16\n"); },
         "filter dz -o po --allow-outside-files", 1, "/dev/zero: is a character device, not a regular file"},
        {"signal file outside the record", [](const ScratchDir& d) { test::put_file(d / "dz.hea", "dz 1 500 10\n/dev/zero 16\n"); },
         "filter dz -o po", 1,
         "dz.hea: signal file /dev/zero lies outside the record's directory (refused unless files outside it are "
         "allowed)"},
        {"10 GB sparse signal file, no length in the header",
         [](const ScratchDir& d) {
             test::put_file(d / "big.hea", "big 1 500\nbig.dat 16\n");
             sparse_file(d / "big.dat", off_t{10} << 30);
         },
         "filter big -o po", 1, "big.hea: recording too long (5368709120 frames)"},
        {"format named in words", [](const ScratchDir& d) { test::put_file(d / "w.hea", "w 1 500 10\nw.dat sixteen\n"); },
         "filter w -o po", 1, "w.hea: line 2: bad signal format 'sixteen'"},
        {"signal file shorter than the header says",
         [](const ScratchDir& d) {
             test::put_file(d / "sh.hea", "sh 1 500 100\nsh.dat 16\n");
             test::put_file(d / "sh.dat", std::string(20, '\0'));
         },
         "filter sh -o po", 1, "sh.dat: signal file holds 10 frames, sh.hea says 100"},
        // Damaged coded records: unpack writes nothing of the records before.
        {"coded record cut short",
         [](const ScratchDir& d) {
             second_record(d, "cut.pack", [](const StoredRecord& r) {
                 Bytes b = test::record_with_crc(r.frames, r.attr, r.coded);
                 b.resize(b.size() / 2);
                 return b;
             });
         },
         "unpack cut.pack -o po", 1, "cut.pack: truncated: file ends inside record 2"},
        {"flipped bit in a coded record",
         [](const ScratchDir& d) {
             second_record(d, "flip.pack", [](const StoredRecord& r) {
                 Bytes b = test::record_with_crc(r.frames, r.attr, r.coded);
                 b[b.size() / 2] ^= 0x04;
                 return b;
             });
         },
         "unpack flip.pack -o po", 1, "flip.pack: record 2 checksum mismatch (file damaged)"},
        {"coded record of other frames",
         [](const ScratchDir& d) {
             second_record(d, "frames.pack", [](const StoredRecord& r) { return test::record_with_crc(r.frames - 4, r.attr, r.coded); });
         },
         "unpack frames.pack -o po", 1, "frames.pack: record 2: coded block claims 1000 bytes, 996 frames give 996"},
        {"coded size beyond the file",
         [](const ScratchDir& d) {
             second_record(d, "beyond.pack", [](const StoredRecord& r) {
                 Bytes b = test::record_with_crc(r.frames, r.attr, r.coded);
                 b[7] = 0x7F;
                 return b;
             });
         },
         "unpack beyond.pack -o po", 1, "beyond.pack: truncated: file ends inside record 2"},
        {"decompression bomb of 2 GiB",
         [](const ScratchDir& d) {
             second_record(d, "bomb.pack", [](const StoredRecord& r) {
                 return test::record_with_crc(r.frames, r.attr, test::zstd_bomb(0x03, 0x80000000u));
             });
         },
         "unpack bomb.pack -o po", 1, "bomb.pack: record 2: coded block claims 2147483648 bytes, 1000 frames give 1000"},
    };
}

TEST(EcgtoolHostile, EveryCaseFailsWithOneLineAndLeavesEveryPathAsItWas) {
    for (const Hostile& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        record_and_container(dir);
        c.setup(dir);
        const auto before = states(dir);
        const test::ToolRun r = test::ecgtool(dir, c.args + " --quiet");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, "ecgtool: " + c.message + "\n");
        EXPECT_EQ(states(dir), before); // also: no temporary left
        for (const auto& f : dir.files()) ::rmdir((dir / f).c_str()); // the directories in the way
    }
}

// As root the system's devices can be named: a device output is refused.
TEST(EcgtoolHostile, DeviceOutputIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    ScratchDir dir;
    record_and_container(dir);
    ASSERT_EQ(::mknod((dir / "null.svg").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const auto before = states(dir);
    const test::ToolRun r = test::ecgtool(dir, "filter rec -o po --plot null.svg --quiet");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ecgtool: null.svg: is a character device, not a regular file\n");
    EXPECT_EQ(states(dir), before);
    ::unlink((dir / "null.svg").c_str());
}

// What works despite the input: a header declaring 100 frames of a 10 GB
// sparse signal file reads 100 frames; names with line breaks and NUL from
// a container give a header of one line per signal.
TEST(EcgtoolHostile, HugeSignalFileAndControlCharactersInNamesWork) {
    ScratchDir dir;
    record_and_container(dir);
    test::put_file(dir / "big.hea", "big 1 500 100\nbig.dat 16\n");
    sparse_file(dir / "big.dat", off_t{10} << 30);
    const test::ToolRun big = test::ecgtool(dir, "filter big -o po --quiet");
    EXPECT_EQ(big.status, 0) << big.err;
    EXPECT_EQ(read_wfdb(dir / "po", nullptr).frames(), 100u);

    spoilt_container(dir, "names.pack", [](Container& c) {
        c.channels[0].name = std::string("lead\nII\0x", 9);
        c.channels[1].units = "m\nV";
        c.source = "src\nname";
    });
    const test::ToolRun r = test::ecgtool(dir, "unpack names.pack -o un --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = test::get_file(dir / "un.hea");
    EXPECT_EQ(header.find('\0'), std::string::npos);
    const Recording back = read_wfdb(dir / "un", nullptr);
    ASSERT_EQ(back.channel_count(), 2);
    EXPECT_EQ(back.channels[0].name, "lead II x");
    EXPECT_EQ(back.channels[1].units, "m_V");
    EXPECT_NE(header.find("# restored by ecgtool from names.pack: 2 packed records of src name,"), std::string::npos)
        << header;
}

// A container beside its record is only looked at (it is no annotation
// file), so packing the record again may replace it; an annotation file the
// record does read stays an input.
TEST(EcgtoolHostile, PackingAgainReplacesTheContainerBesideTheRecord) {
    ScratchDir dir;
    record_and_container(dir);
    const std::string lossy = test::get_file(dir / "rec.pack");
    for (const char* args : {"pack rec -o rec.pack --lossless --quiet", "pack rec -o rec.pack --quiet"}) {
        const test::ToolRun r = test::ecgtool(dir, args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    }
    EXPECT_EQ(test::get_file(dir / "rec.pack"), lossy);
    ASSERT_EQ(test::ecgtool(dir, "convert rec -o rec2 --quiet").status, 0);
    EXPECT_FALSE(file_exists(dir / "rec2.pack"));

    test::put_file(dir / "rec.atr", std::string("\x04\x04\x00\x00", 4)); // a beat at frame 4, then the end
    const test::ToolRun r = test::ecgtool(dir, "pack rec -o rec.atr --quiet");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ecgtool: rec.atr: is an input of this command; it is not overwritten\n");
}

// SIGINT and SIGTERM while the stream is being written: the temporaries go,
// the old outputs stay, the status is 128 + the signal.
// Two runs writing the same record at once: each commit holds its
// directory's lock for its renames, so the record is one run's, header and
// signal file alike.
TEST(EcgtoolHostile, TwoRunsOnOneOutputNeverMixTheirFiles) {
    ScratchDir dir;
    Recording a;
    a.name = "a";
    a.rate = 250;
    a.channels.resize(2);
    for (auto& ch : a.channels) ch.gain = 200;
    Recording b = a;
    b.name = "b";
    for (int k = 0; k < 2000; ++k) a.samples.push_back(static_cast<std::int16_t>(k % 300));
    for (int k = 0; k < 3000; ++k) b.samples.push_back(static_cast<std::int16_t>(-(k % 500)));
    write_wfdb(dir / "a", a);
    write_wfdb(dir / "b", b);
    for (int trial = 0; trial < 30; ++trial) {
        const std::string cmd = "cd '" + dir.path() + "' && ('" ECGTOOL "' convert a -o out --quiet & '" ECGTOOL
                                "' convert b -o out --quiet & wait) 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const Recording out = read_wfdb(dir / "out", nullptr);
        ASSERT_TRUE(out.samples == a.samples || out.samples == b.samples) << "trial " << trial;
    }
}

TEST(EcgtoolHostile, SignalsRemoveTemporariesAndExitWith130Or143) {
    // WFDB, EDF+ and BDF+ output alike.
    for (const std::string out : {"out", "out.edf", "out.bdf"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(out + " " + std::to_string(sig));
            ScratchDir dir;
            // 8 leads, 40 minutes at 500 Hz: long enough to catch it streaming.
            std::string raw(2 * 8 * 500 * 2400, '\0');
            for (std::size_t i = 0; i < raw.size(); i += 2) raw[i] = static_cast<char>(i * 7919 >> 8);
            test::put_file(dir / "long.raw", raw);
            if (out == "out") {
                test::put_file(dir / "out.hea", "old header");
                test::put_file(dir / "out.dat", "old data");
            } else {
                test::put_file(dir / out, "old file");
            }
            const auto before = states(dir);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (::chdir(dir.path().c_str()) != 0) ::_exit(99);
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1), ::dup2(null, 2);
                ::execl(ECGTOOL, ECGTOOL, "stream", "long.raw", "--raw", "--channels", "8", "--rate", "500", "--block", "1",
                        "-o", out.c_str(), "--quiet", static_cast<char*>(nullptr));
                ::_exit(98);
            }
            // Until the signal file's temporary exists, then a little longer.
            bool temporary = false;
            for (int i = 0; i < 2000 && !temporary; ++i) {
                for (const auto& f : dir.files()) temporary = temporary || f.rfind(".ecgtool-", 0) == 0;
                if (!temporary) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(temporary) << "no temporary seen";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(pid, sig);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            EXPECT_EQ(states(dir), before);
        }
    }
}

} // namespace
} // namespace ecgtool
