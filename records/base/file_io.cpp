#include "records/base/file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "records/base/error.hpp"
#include "records/base/interrupts.hpp"
#include "records/base/standard_streams.hpp"

namespace ecgtool {

namespace {

std::string reason(int err) { return std::strerror(err); }

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// "<path>: is a directory", "<path>: is a FIFO, not a regular file".
[[noreturn]] void refuse_kind(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) throw Error(path + ": is a directory");
    throw Error(path + ": is " + kind_of(mode) + ", not a regular file");
}

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

struct Spool;

} // namespace

struct CommandInputs::State {
    std::vector<FileId> ids;                        // every input opened
    std::map<int, std::unique_ptr<Spool>> spools;   // each stream read, by descriptor
};

namespace {

thread_local CommandInputs::State* t_inputs = nullptr;

// The current thread's command, else the process's.
CommandInputs::State& current_inputs() {
    if (t_inputs) return *t_inputs;
    static CommandInputs::State process;
    return process;
}

std::vector<FileId>& inputs() { return current_inputs().ids; }

bool is_input(const struct stat& st) {
    const auto& ids = inputs();
    return std::find(ids.begin(), ids.end(), FileId{st.st_dev, st.st_ino}) != ids.end();
}

std::string dir_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary from a mkstemp pattern, entered in the signal handlers'
// table: its descriptor, or Error "<name>: ...".
int create_temporary(std::string& pattern, int& slot, const std::string& name) {
    install_exit_handlers();
    const SignalsBlocked blocked;
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw Error(name + ": cannot create: " + reason(errno));
    try {
        slot = enter_temporary(pattern, name);
    } catch (const Error&) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw;
    }
    return fd;
}

// Closes and removes a temporary and frees its table entry.
void remove_temporary(int& fd, std::string& path, int& slot) {
    const SignalsBlocked blocked;
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!path.empty()) ::unlink(path.c_str());
    path.clear();
    leave_temporary(slot);
    slot = -1;
}

// The process's umask. Linux shows it in /proc/self/status; reading it by
// setting it would, for a moment, give another thread's files mode 0666.
mode_t current_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void write_all(int fd, const void* data, std::size_t bytes, const std::string& name) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        check_interrupted();
        const ssize_t put = ::write(fd, p, std::min<std::size_t>(bytes, std::size_t{1} << 24));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw Error(name + ": cannot write: " + reason(errno));
        }
        p += put;
        bytes -= static_cast<std::size_t>(put);
    }
}

} // namespace

std::string temporary_dir() {
    const char* dir = std::getenv("TMPDIR");
    std::string out = dir && *dir ? dir : "/tmp";
    if (out.back() != '/') out += '/';
    return out;
}

namespace {

// An input stream copied into a temporary, so that the readers can seek in
// it and open it by name; removed at the command's end (or by the signal
// handler).
struct Spool {
    Spool(int fd, const std::string& name) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw Error(name + ": cannot read: " + reason(errno));
        if (S_ISDIR(st.st_mode)) throw Error(name + ": is a directory");
        if (S_ISREG(st.st_mode)) source = FileId{st.st_dev, st.st_ino};
        path = temporary_dir() + "ecgtool-input-XXXXXX";
        fd_ = create_temporary(path, slot_, name + ": its copy in " + temporary_dir());
        try {
            copy_from(fd, name);
        } catch (const Error&) {
            remove_temporary(fd_, path, slot_);
            throw;
        }
    }
    ~Spool() { remove_temporary(fd_, path, slot_); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    std::string path;
    // The stream's own file when it is a regular file (a redirection).
    std::optional<FileId> source;

private:
    void copy_from(int fd, const std::string& name) {
        std::vector<char> buf(std::size_t{1} << 16);
        for (;;) {
            check_interrupted();
            const ssize_t got = ::read(fd, buf.data(), buf.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throw Error(name + ": cannot read: " + reason(errno));
            }
            if (got == 0) break;
            write_all(fd_, buf.data(), static_cast<std::size_t>(got), name + " (copied to " + path + ")");
        }
    }

    int fd_ = -1, slot_ = -1;
};

// Each input stream is read once a command; its copy serves every reader.
const Spool& spool_of(int fd, const std::string& name) {
    auto& s = current_inputs().spools[fd];
    if (!s) s = std::make_unique<Spool>(fd, name);
    return *s;
}

// A stream named as an output: open for writing.
void check_output_stream(int fd, const std::string& path) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY) {
        throw Error(path + ": " + stream_name(fd) + " is not open for writing");
    }
    // Recordings and plots are data, not text: a terminal would take their
    // bytes as control sequences.
    if (::isatty(fd) == 1) throw Error(path + ": " + stream_name(fd) + " is a terminal; redirect it or name a file");
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && is_input(st)) {
        throw Error(path + ": is an input of this command; it is not overwritten");
    }
}

} // namespace

std::string readable_path(const std::string& path) {
    const auto fd = stream_descriptor(path, 0);
    if (!fd) return path;
    return spool_of(*fd, path == "-" ? stream_name(0) : path).path;
}

InputFile::InputFile(const std::string& path) : path_(path) {
    // A stream ("-", /dev/stdin, /dev/fd/N) is read from its copy.
    const std::string source = readable_path(path);
    if (const auto fd = stream_descriptor(path, 0)) {
        if (const auto id = spool_of(*fd, path).source) {
            if (std::find(inputs().begin(), inputs().end(), *id) == inputs().end()) inputs().push_back(*id);
        }
    }
    // Special files are refused before the open, and again after it (the
    // non-blocking open never waits for a FIFO's writer).
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuse_kind(path, st.st_mode);
    fd_ = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw Error(path + ": cannot open: " + reason(errno));
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        throw Error(path + ": cannot read: " + reason(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        refuse_kind(path, st.st_mode);
    }
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0) ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(st.st_size);
    const FileId id{st.st_dev, st.st_ino};
    if (std::find(inputs().begin(), inputs().end(), id) == inputs().end()) inputs().push_back(id);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read_at(std::uint64_t offset, void* out, std::size_t n) const {
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        check_interrupted();
        if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
        const std::size_t want = std::min<std::size_t>(n - done, std::size_t{1} << 24);
        const ssize_t got = ::pread(fd_, p + done, want, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error(path_ + ": cannot read: " + reason(errno));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void InputFile::read_exact(std::uint64_t offset, void* out, std::size_t n, const std::string& what) const {
    if (read_at(offset, out, n) != n) throw Error(path_ + ": file ends inside " + what);
}

Bytes read_file(const std::string& path, std::uint64_t limit, const std::string& what) {
    const InputFile f(path);
    if (f.size() > limit) {
        throw Error(path + ": " + std::to_string(f.size()) + " bytes, too large for " + what + " (at most " +
                    std::to_string(limit) + ")");
    }
    Bytes data(static_cast<std::size_t>(f.size()));
    const std::size_t got = f.read_at(0, data.data(), data.size());
    data.resize(got); // a file that shrank since the open: what it holds now
    return data;
}

Bytes read_file(const std::string& path) {
    return read_file(path, std::numeric_limits<std::size_t>::max(), "memory");
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::size_t peek_file(const std::string& path, unsigned char* head, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < size) {
            const ssize_t n = ::pread(fd, head + got, size - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return got;
}

bool resolves_inside(const std::string& path, const std::string& dir) {
    const auto resolved = [](const std::string& p) {
        std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
        return r ? std::string(r.get()) : std::string();
    };
    const std::string file = resolved(path), base = resolved(dir.empty() ? "." : dir);
    if (file.empty() || base.empty()) return true;
    return base == "/" ||
           (file.size() > base.size() && file.compare(0, base.size(), base) == 0 && file[base.size()] == '/');
}

void check_output_path(const std::string& path) {
    if (const auto fd = stream_descriptor(path, 1)) {
        check_output_stream(*fd, path);
        return;
    }
    if (base_of(path).empty() || base_of(path) == "." || base_of(path) == "..") {
        throw Error(path + ": not a file name");
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) throw Error(path + ": is a symbolic link; outputs are not written through links");
        if (!S_ISREG(st.st_mode)) refuse_kind(path, st.st_mode);
        if (is_input(st)) throw Error(path + ": is an input of this command; it is not overwritten");
    } else if (errno != ENOENT) {
        throw Error(path + ": cannot create: " + reason(errno));
    }
    // The temporary is created, and renamed over the target, in its directory.
    const std::string dir = dir_of(path);
    const char* in = dir.empty() ? "." : dir.c_str();
    if (::stat(in, &st) != 0) throw Error(path + ": cannot create: " + reason(errno));
    if (!S_ISDIR(st.st_mode)) throw Error(path + ": cannot create: " + reason(ENOTDIR));
    if (::access(in, W_OK | X_OK) != 0) throw Error(path + ": cannot create: " + reason(errno));
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
    // A stream output is gathered in a temporary and copied to its
    // descriptor when the set is committed: all or nothing there too.
    const auto stream = stream_descriptor(target_, 1);
    stream_fd_ = stream ? *stream : -1;
    std::string pattern = stream ? temporary_dir() + "ecgtool-output-XXXXXX"
                                 : dir_of(target_) + ".ecgtool-XXXXXX"; // short: beside any legal name
    fd_ = create_temporary(pattern, slot_, target_);
    temp_ = pattern;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() { remove_temporary(fd_, temp_, slot_); }

void PendingFile::write(const void* data, std::size_t bytes) {
    if (fd_ < 0) throw Error(target_ + ": write after close");
    write_all(fd_, data, bytes, target_);
}

void PendingFile::copy_to_stream() {
    check_output_stream(stream_fd_, target_); // an input opened since the first check
    // Whatever standard output holds goes first.
    if (stream_fd_ == 1 && std::fflush(stdout) != 0) throw Error(target_ + ": cannot write: " + reason(errno));
    const std::string name = target_ + " (" + stream_name(stream_fd_) + ")";
    std::vector<char> buf(std::size_t{1} << 16);
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error(target_ + ": cannot read back its temporary: " + reason(errno));
        }
        if (got == 0) break;
        write_all(stream_fd_, buf.data(), static_cast<std::size_t>(got), name);
        offset += static_cast<std::uint64_t>(got);
    }
}

void PendingFile::write_at(std::uint64_t offset, const void* data, std::size_t bytes) {
    if (fd_ < 0) throw Error(target_ + ": write after close");
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        check_interrupted();
        const ssize_t put = ::pwrite(fd_, p, std::min<std::size_t>(bytes, std::size_t{1} << 24), static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw Error(target_ + ": cannot write: " + reason(errno));
        }
        p += put;
        offset += static_cast<std::uint64_t>(put);
        bytes -= static_cast<std::size_t>(put);
    }
}

void PendingFile::finish() {
    if (fd_ < 0) throw Error(target_ + ": already closed");
    if (stream_fd_ >= 0) return; // read back at the commit
    // mkstemp creates the file 0600; outputs get the usual mode.
    const mode_t mask = current_umask();
    if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0) {
        throw Error(target_ + ": cannot write: " + reason(errno));
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw Error(target_ + ": cannot write: " + reason(errno));
}

OutputSet::OutputSet() { install_exit_handlers(); }

OutputSet::~OutputSet() = default; // each PendingFile removes its temporary

PendingFile& OutputSet::add(const std::string& target, bool header) {
    if (committed_) throw Error(target + ": output set already committed");
    check_output_path(target);
    if (const auto fd = stream_descriptor(target, 1)) {
        for (const auto& f : files_) {
            if (f->stream_fd_ == *fd) throw Error(target + ": named twice as an output");
        }
        files_.push_back(std::unique_ptr<PendingFile>(new PendingFile(target)));
        return *files_.back();
    }
    // The same file named twice (also as "./x" and "x") would be written twice.
    struct stat dir_st {};
    const std::string dir = dir_of(target);
    if (::stat(dir.empty() ? "." : dir.c_str(), &dir_st) == 0) {
        for (const auto& f : files_) {
            struct stat other {};
            const std::string odir = dir_of(f->target());
            if (base_of(f->target()) == base_of(target) && ::stat(odir.empty() ? "." : odir.c_str(), &other) == 0 &&
                other.st_dev == dir_st.st_dev && other.st_ino == dir_st.st_ino) {
                throw Error(target + ": named twice as an output");
            }
        }
    }
    files_.push_back(std::unique_ptr<PendingFile>(new PendingFile(target)));
    files_.back()->header_ = header;
    return *files_.back();
}

namespace {

// Exclusive locks on the directories of a set of targets, taken in one
// order (device, inode) so that two runs never wait on each other in a
// circle. Every commit holds them for its renames: the outputs of two runs
// on the same names never mix (a header of one with the signal file of the
// other).
//
// A forked child holds the open file descriptions of the parent's locks as
// long as it keeps their descriptors, and with them the locks: every
// descriptor that takes a lock is entered in a table, and a child closes
// them at once.
class DirectoryLocks {
public:
    explicit DirectoryLocks(const std::vector<std::string>& targets) {
        std::vector<std::pair<FileId, std::string>> dirs;
        for (const auto& t : targets) {
            const std::string d = dir_of(t).empty() ? "." : dir_of(t);
            struct stat st {};
            if (::stat(d.c_str(), &st) != 0) continue; // the rename reports it
            const FileId id{st.st_dev, st.st_ino};
            bool seen = false;
            for (const auto& e : dirs) seen = seen || e.first == id;
            if (!seen) dirs.push_back({id, d});
        }
        std::sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) {
            return a.first.dev != b.first.dev ? a.first.dev < b.first.dev : a.first.ino < b.first.ino;
        });
        for (const auto& e : dirs) {
            const int fd = open_lock_descriptor(e.second);
            if (fd < 0) continue;
            fds_.push_back(fd);
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
                if (interrupted()) {
                    release();
                    check_interrupted();
                }
            }
        }
    }
    ~DirectoryLocks() { release(); }
    DirectoryLocks(const DirectoryLocks&) = delete;
    DirectoryLocks& operator=(const DirectoryLocks&) = delete;

private:
    static constexpr int kTable = 256;
    static std::mutex& table_lock() {
        static std::mutex lock;
        static const int forks = ::pthread_atfork([] { table_lock().lock(); }, [] { table_lock().unlock(); }, [] {
            for (auto& fd : table()) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
            table_lock().unlock();
        });
        (void)forks;
        return lock;
    }
    static std::array<int, kTable>& table() {
        static std::array<int, kTable> fds = [] {
            std::array<int, kTable> a;
            a.fill(-1);
            return a;
        }();
        return fds;
    }
    // The directory opened and entered in the table, with no fork between.
    static int open_lock_descriptor(const std::string& dir) {
        const std::lock_guard<std::mutex> held(table_lock());
        for (auto& slot : table()) {
            if (slot >= 0) continue;
            slot = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return slot;
        }
        return -1; // too many at once: renamed without the lock
    }
    void release() {
        const std::lock_guard<std::mutex> held(table_lock());
        for (int fd : fds_) {
            for (auto& slot : table()) {
                if (slot == fd) slot = -1;
            }
            ::close(fd); // closing releases the lock
        }
        fds_.clear();
    }

    std::vector<int> fds_;
};

} // namespace

std::vector<std::string> OutputSet::targets() const {
    std::vector<std::string> out;
    for (const auto& f : files_) out.push_back(f->target());
    return out;
}

void OutputSet::commit() {
    if (committed_) throw Error("output set already committed");
    check_interrupted();
    for (auto& f : files_) f->finish();
    std::vector<std::string> files; // a stream output has no directory to lock
    for (auto& f : files_) {
        if (f->stream_fd_ < 0) files.push_back(f->target_);
    }
    const DirectoryLocks locks(files);
    // From here to the end the renames run without interruption. A target
    // that existed is kept as a hard link until every rename has succeeded,
    // so that a failure can put it back.
    const SignalsBlocked blocked;
    struct Done {
        std::string target, backup;
    };
    std::vector<Done> done;
    auto roll_back = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->backup.empty()) {
                ::unlink(it->target.c_str());
            } else {
                ::rename(it->backup.c_str(), it->target.c_str());
            }
        }
    };
    std::vector<PendingFile*> order;
    for (auto& f : files_) {
        if (!f->header_ && f->stream_fd_ < 0) order.push_back(f.get());
    }
    for (auto& f : files_) {
        if (f->header_ && f->stream_fd_ < 0) order.push_back(f.get());
    }
    for (PendingFile* f : order) {
        std::string backup;
        try {
            check_output_path(f->target_);
        } catch (const Error&) {
            roll_back();
            throw;
        }
        struct stat st {};
        if (::lstat(f->target_.c_str(), &st) == 0) {
            backup = f->temp_ + ".old";
            // Without hard links (some file systems) the old file is not kept.
            if (::link(f->target_.c_str(), backup.c_str()) != 0) backup.clear();
        }
        if (::rename(f->temp_.c_str(), f->target_.c_str()) != 0) {
            const int err = errno;
            if (!backup.empty()) ::unlink(backup.c_str());
            roll_back();
            throw Error(f->target_ + ": cannot replace: " + reason(err));
        }
        f->temp_.clear();
        done.push_back({f->target_, backup});
    }
    // Streams last: a failed write there still puts the files back.
    for (auto& f : files_) {
        if (f->stream_fd_ < 0) continue;
        try {
            f->copy_to_stream();
        } catch (const Error&) {
            roll_back();
            for (const auto& d : done) {
                if (!d.backup.empty()) ::unlink(d.backup.c_str());
            }
            throw;
        }
    }
    for (const auto& d : done) {
        if (!d.backup.empty()) ::unlink(d.backup.c_str());
    }
    committed_ = true;
    for (auto& f : files_) f->discard(); // frees the signal table entries
}

CommandInputs::CommandInputs() : state_(std::make_unique<State>()), outer_(t_inputs) { t_inputs = state_.get(); }

CommandInputs::~CommandInputs() { t_inputs = outer_; }

void write_file_atomic(const std::string& path, const std::string& text) {
    OutputSet out;
    out.add(path).write(text);
    out.commit();
}

void write_file_atomic(const std::string& path, const Bytes& bytes) {
    OutputSet out;
    out.add(path).write(bytes);
    out.commit();
}

} // namespace ecgtool
