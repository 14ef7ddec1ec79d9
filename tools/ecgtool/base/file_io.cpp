/*
 * Inputs are opened as plain regular files and remembered by device and inode, so that a later
 * output cannot replace one under any spelling or link. Outputs are first written to a temporary
 * beside their target; OutputSet's commit closes them all, then renames them into place, and
 * undoes the renames already made if one fails. The names of live temporaries also sit in a fixed
 * table, from which the SIGINT and SIGTERM handler removes them. The order is add, write, commit;
 * a set destroyed before its commit leaves the targets as they were.
 */
#include "base/file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/error.hpp"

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

// Identity of a file whatever its path: two names of one inode, such as hard links or "x" and
// "./x", compare equal.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// Every input opened in this run.
std::vector<FileId>& inputs() {
    // Entries stay after an InputFile is closed, so a file read earlier in the run is still
    // refused as an output.
    static std::vector<FileId> ids;
    return ids;
}

bool is_input(const struct stat& st) {
    const auto& ids = inputs();
    return std::find(ids.begin(), ids.end(), FileId{st.st_dev, st.st_ino}) != ids.end();
}

// The directory part keeps its slash, so dir_of(p) + base_of(p) is p again: "a/b/x" gives "a/b/"
// and "x", "x" gives "" and "x". A path ending in a slash has an empty base, which
// check_output_path refuses.
std::string dir_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries of every OutputSet, for the signal handler: fixed storage
// that the handler reads without allocating. Entries change only while
// SIGINT and SIGTERM are blocked.
constexpr int kSlots = 32;
constexpr std::size_t kSlotPath = 4096;
struct Slot {
    // Set only once path holds a whole terminated name, and cleared only after that file is
    // unlinked or renamed.
    volatile sig_atomic_t used;
    char path[kSlotPath];
};
Slot g_slots[kSlots];

// Restricted to calls allowed in a signal handler: unlink, write and _exit, with no allocation,
// stdio or destructors. The exit status follows the shell's convention, 128 plus the signal: 130
// for SIGINT (2), 143 for SIGTERM (15).
extern "C" void remove_temporaries_and_exit(int sig) {
    for (Slot& s : g_slots) {
        if (s.used) ::unlink(s.path);
    }
    static const char msg[] = "ecgtool: interrupted\n";
    const ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(128 + sig);
}

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_exit;
    sigemptyset(&sa.sa_mask);
    // Each of the two signals is held back while the handler runs for the other, so the cleanup is
    // not entered twice.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    installed = true;
}

// SIGINT and SIGTERM held back for the scope's lifetime.
class SignalsBlocked {
public:
    // The previous mask is saved and put back rather than the signals simply unblocked, so scopes
    // nest: discard() called inside commit() leaves them blocked until commit() ends.
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

} // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    // Special files are refused before the open, and again after it (the
    // non-blocking open never waits for a FIFO's writer).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuse_kind(path, st.st_mode);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw Error(path + ": cannot open: " + reason(errno));
    if (::fstat(fd_, &st) != 0) {
        // close may change errno, so it is saved first. The descriptor is closed by hand here and
        // below because a constructor that throws gets no destructor call.
        const int err = errno;
        ::close(fd_);
        throw Error(path + ": cannot read: " + reason(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        refuse_kind(path, st.st_mode);
    }
    const int fl = ::fcntl(fd_, F_GETFL);
    // Non-blocking mode was wanted for the open alone; the reads that follow use the ordinary
    // mode.
    if (fl >= 0) ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(st.st_size);
    const FileId id{st.st_dev, st.st_ino};
    if (std::find(inputs().begin(), inputs().end(), id) == inputs().end()) inputs().push_back(id);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads until n bytes are in or the file ends, and returns the count, so a short result means end
// of file and not a partial read. Failures throw. It uses pread, so the descriptor's own position
// is neither used nor moved.
std::size_t InputFile::read_at(std::uint64_t offset, void* out, std::size_t n) const {
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        // An offset that off_t cannot hold is treated as past the end of the file.
        if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
        // At most 1 GiB per call; the loop gathers larger requests.
        const std::size_t want = std::min<std::size_t>(n - done, std::size_t{1} << 30);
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
    // Checked before the buffer is allocated, so an oversized file costs no memory.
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

// True for a regular file or a link that leads to one; a directory, a device or a failing stat
// gives false.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Throws unless the path can be created or replaced. A missing target is fine; an existing one
// must be a regular file that this run has not read. It runs in add(), before any work is spent on
// the output, and again in commit(), just before the rename.
void check_output_path(const std::string& path) {
    if (base_of(path).empty() || base_of(path) == "." || base_of(path) == "..") {
        throw Error(path + ": not a file name");
    }
    struct stat st {};
    // lstat, not stat, so that a link is seen itself and not what it points to.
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
    std::string pattern = dir_of(target_) + "." + base_of(target_) + ".tmp-XXXXXX";
    // The slot needs room for the terminating zero too, so the longest temporary path is 4095
    // characters.
    if (pattern.size() >= kSlotPath) throw Error(target_ + ": path too long");
    install_signal_handlers();
    // Blocked from before mkstemp until the slot is filled, or a signal in between would leave a
    // temporary that the handler does not know of.
    const SignalsBlocked blocked;
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slots[i].used) {
            slot_ = i;
            break;
        }
    }
    if (slot_ < 0) throw Error(target_ + ": too many outputs at once");
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
        slot_ = -1;
        throw Error(target_ + ": cannot create: " + reason(errno));
    }
    temp_ = pattern;
    std::memcpy(g_slots[slot_].path, temp_.c_str(), temp_.size() + 1);
    g_slots[slot_].used = 1;
}

PendingFile::~PendingFile() { discard(); }

// Can be called repeatedly and in any state: each part is skipped once released. After a commit
// temp_ is empty, so only the slot is freed. The slot goes last, once the file no longer needs the
// handler.
void PendingFile::discard() {
    const SignalsBlocked blocked;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (slot_ >= 0) g_slots[slot_].used = 0;
    slot_ = -1;
}

void PendingFile::write(const void* data, std::size_t bytes) {
    if (fd_ < 0) throw Error(target_ + ": write after close");
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        // write may take fewer bytes than asked; the loop goes on from where it stopped.
        const ssize_t put = ::write(fd_, p, std::min<std::size_t>(bytes, std::size_t{1} << 30));
        if (put < 0) {
            if (errno == EINTR) continue;
            throw Error(target_ + ": cannot write: " + reason(errno));
        }
        p += put;
        bytes -= static_cast<std::size_t>(put);
    }
}

void PendingFile::finish() {
    if (fd_ < 0) throw Error(target_ + ": already closed");
    // mkstemp creates the file 0600; outputs get the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 the mode becomes 0644. The fsync comes before the rename in commit(), so
    // the target's name is not moved to data that has not been flushed.
    if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0) {
        throw Error(target_ + ": cannot write: " + reason(errno));
    }
    const int fd = fd_;
    // Cleared before the close is checked, so that discard() does not close the same number again
    // if this throws.
    fd_ = -1;
    if (::close(fd) != 0) throw Error(target_ + ": cannot write: " + reason(errno));
}

OutputSet::OutputSet() { install_signal_handlers(); }

OutputSet::~OutputSet() = default; // each PendingFile removes its temporary

PendingFile& OutputSet::add(const std::string& target, bool header) {
    if (committed_) throw Error(target + ": output set already committed");
    check_output_path(target);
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
    // Held by pointer, so the reference returned stays good when later calls to add() make the
    // vector grow.
    files_.push_back(std::unique_ptr<PendingFile>(new PendingFile(target)));
    files_.back()->header_ = header;
    return *files_.back();
}

void OutputSet::commit() {
    if (committed_) throw Error("output set already committed");
    // All files are flushed and closed before the first rename, so a full disk shows up while
    // every target is still untouched.
    for (auto& f : files_) f->finish();
    // From here to the end the renames run without interruption. A target
    // that existed is kept as a hard link until every rename has succeeded,
    // so that a failure can put it back.
    const SignalsBlocked blocked;
    struct Done {
        std::string target, backup;
    };
    std::vector<Done> done;
    // Undoes the renames newest first: a target with a backup gets its old file back, one without
    // is removed.
    auto roll_back = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->backup.empty()) {
                ::unlink(it->target.c_str());
            } else {
                ::rename(it->backup.c_str(), it->target.c_str());
            }
        }
    };
    // Headers are renamed after all other files, so a new header does not appear before the data
    // files it goes with.
    std::vector<PendingFile*> order;
    for (auto& f : files_) {
        if (!f->header_) order.push_back(f.get());
    }
    for (auto& f : files_) {
        if (f->header_) order.push_back(f.get());
    }
    for (PendingFile* f : order) {
        std::string backup;
        try {
            // Checked again because the target may have changed since add(), or have been opened
            // as an input in the meantime.
            check_output_path(f->target_);
        } catch (const Error&) {
            roll_back();
            throw;
        }
        struct stat st {};
        if (::lstat(f->target_.c_str(), &st) == 0) {
            // Built on the temporary's unique name and in the target's directory, since a hard
            // link cannot cross file systems.
            backup = f->temp_ + ".old";
            // Without hard links (some file systems) the old file is not kept.
            if (::link(f->target_.c_str(), backup.c_str()) != 0) backup.clear();
        }
        if (::rename(f->temp_.c_str(), f->target_.c_str()) != 0) {
            const int err = errno;
            // This target was not replaced, so only its extra link goes; roll_back() deals with
            // the earlier ones.
            if (!backup.empty()) ::unlink(backup.c_str());
            roll_back();
            throw Error(f->target_ + ": cannot replace: " + reason(err));
        }
        // The temporary's name no longer exists; left set, discard() would try to unlink it.
        f->temp_.clear();
        done.push_back({f->target_, backup});
    }
    for (const auto& d : done) {
        if (!d.backup.empty()) ::unlink(d.backup.c_str());
    }
    committed_ = true;
    for (auto& f : files_) f->discard(); // frees the signal table entries
}

// Replaces the file as a whole: if the write or the commit throws, the set's destructor removes
// the temporary and the old contents remain.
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
