#include "signal/byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signal/samples.h"

namespace tvx::signal {

namespace {

// The kernel's file system of anonymous pipes: a pipe reached through /proc or /dev/fd.
constexpr long pipefs_magic = 0x50495045;

// strerror_r comes in two forms: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* text_of(const char* gnu, const char*) {
    return gnu;
}
[[maybe_unused]] const char* text_of(int posix, const char* buffer) {
    return posix == 0 ? buffer : "unknown error";
}

}  // namespace

std::string error_text(int error) {
    char buffer[256] = "";
    return text_of(strerror_r(error, buffer, sizeof buffer), buffer);
}

void ByteSource::fail(const char* what, int error) const {
    // Standard input is named by the caller; a file by its own name, which for a SigMF
    // recording is the data file, not the one on the command line.
    throw BadInput(name_, std::string(what) + error_text(error));
}

std::shared_ptr<ByteSource> ByteSource::open(const std::string& name, bool live) {
    // Keys typed are no samples, and a screen reading the same terminal would lose them.
    if (name == "-") {
        if (::isatty(STDIN_FILENO))
            throw BadInput("is a terminal: pipe the receiver's output in, or name a file");
        return std::make_shared<ByteSource>(STDIN_FILENO);
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (live ? O_NONBLOCK : 0));
    if (fd < 0) throw BadInput(std::string("cannot open: ") + error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw BadInput("is a directory, not a recording");
    }
    if (::isatty(fd)) {
        ::close(fd);
        throw BadInput("is a terminal, not a recording");
    }
    auto source = std::make_shared<ByteSource>(fd);
    source->owned_ = true;
    source->name_ = name;
    return source;
}

ByteSource::ByteSource(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) fifo_ = S_ISFIFO(st.st_mode);
    // A pipe of 64 kB wakes the reading thread for every 8 k samples of cf32; 1 MB (what
    // the kernel grants anyone by default) lets it take 16 times as much a read. Where it
    // is refused, the pipe stays as it was.
    if (fifo_) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        seekable_ = ::lseek(fd, 0, SEEK_CUR) == 0;
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
}

ByteSource::~ByteSource() {
    if (owned_) ::close(fd_);
}

void ByteSource::reconnect_fifo() {
    struct statfs fs {};
    const bool named = ::fstatfs(fd_, &fs) == 0 && fs.f_type != pipefs_magic;
    reconnect_ = fifo_ && !name_.empty() && named;
}

// Opened without waiting, so that no writer yet means no event: the poll waits for one.
void ByteSource::reopen() {
    const int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fail("cannot open again: ", errno);
    ::close(fd_);
    fd_ = fd;
    ++breaks_;
}

std::size_t ByteSource::read(void* buffer, std::size_t size) {
    for (;;) {
        if (stop_fd_ >= 0 || reconnect_) {
            // The wait for data is a poll, so that a second descriptor can end it.
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fail("cannot read: ", errno);
            }
            if (p[1].revents != 0) {
                stopped_ = true;
                return 0;
            }
            if (reconnect_ && (p[0].revents & POLLIN) == 0 && (p[0].revents & POLLHUP) != 0) {
                reopen();
                continue;
            }
        }
        const ssize_t n = ::read(fd_, buffer, size);
        if (n == 0 && reconnect_) {
            reopen();
            continue;
        }
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor left non-blocking: wait for it instead of spinning.
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        if (errno == EISDIR) throw BadInput("is a directory, not a recording");
        fail("cannot read: ", errno);
    }
}

std::size_t ByteSource::read_full(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = read(bytes + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::size_t ByteSource::read_at(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read: ", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace tvx::signal
