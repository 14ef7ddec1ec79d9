/*
 * Reads whole files into memory and replaces output files in one step. A PendingFile collects the
 * output in a temporary file next to the target; write may be called repeatedly, then commit once,
 * which renames it into place. temp_ and fd_ record how far that has got, and the destructor
 * cleans up whatever they still hold.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "error.hpp"

namespace ecgtool {

namespace {

std::string reason(int err) { return std::strerror(err); }

} // namespace

Bytes read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(path + ": cannot open: " + reason(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        throw Error(path + (S_ISDIR(st.st_mode) ? ": is a directory" : ": cannot read: " + reason(err)));
    }
    Bytes data;
    std::uint8_t chunk[65536];
    // Reads until end of file and does not rely on the size from fstat, so a file that changes
    // length meanwhile is still read to its end.
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved because close may change errno before the message is built.
            const int err = errno;
            ::close(fd);
            throw Error(path + ": cannot read: " + reason(err));
        }
        if (got == 0) break;
        data.insert(data.end(), chunk, chunk + got);
    }
    ::close(fd);
    return data;
}

// False for a directory and when stat fails for whatever reason, such as a parent directory that
// cannot be searched. Symbolic links are followed.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
    const std::size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) throw Error(target_ + ": not a file name");
    // For "out/a.hea" this is "out/.a.hea.tmp-XXXXXX". It has to be in the target's directory
    // because rename cannot cross file systems.
    std::string pattern = dir + "." + base + ".tmp-XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) throw Error(target_ + ": cannot create: " + reason(errno));
    // mkstemp has replaced the X's in place. temp_ is set only now, so it never names a file that
    // was not created.
    temp_ = pattern;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    // temp_ is empty only after a successful commit; a failed close or rename leaves it set, and
    // the temporary file is removed here.
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void PendingFile::write(const void* data, std::size_t bytes) {
    if (fd_ < 0) throw Error(target_ + ": write after close");
    const auto* p = static_cast<const char*>(data);
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    while (bytes > 0) {
        const ssize_t put = ::write(fd_, p, bytes);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw Error(target_ + ": cannot write: " + reason(errno));
        }
        p += put;
        bytes -= static_cast<std::size_t>(put);
    }
}

void PendingFile::commit() {
    if (fd_ < 0) throw Error(target_ + ": already committed");
    // mkstemp creates the file 0600; outputs get the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A umask of 022 gives 0666 & ~022 = 0644. fsync comes before the rename, so that the data is
    // flushed before the target's name refers to it.
    if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0) {
        throw Error(target_ + ": cannot write: " + reason(errno));
    }
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the descriptor a second time if
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) throw Error(target_ + ": cannot write: " + reason(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw Error(target_ + ": cannot replace: " + reason(errno));
    }
    // The temporary name no longer exists; clearing it tells the destructor that there is nothing
    // to remove.
    temp_.clear();
}

void write_file_atomic(const std::string& path, const std::string& text) {
    PendingFile file(path);
    file.write(text);
    file.commit();
}

void write_file_atomic(const std::string& path, const Bytes& bytes) {
    PendingFile file(path);
    file.write(bytes);
    file.commit();
}

} // namespace ecgtool
