#include "station/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tvx::station {

namespace {

std::string fault(const std::string& path, const char* what, int err) {
    return path + ": " + what + " (" + std::strerror(err) + ")";
}

// The length of the file up to and with its last line break.
off_t whole_lines(int fd, off_t size) {
    char buf[4096];
    off_t end = size;
    while (end > 0) {
        const off_t from =
            end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
        const ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(end - from), from);
        if (n <= 0) return size;  // unreadable: leave it as it is
        for (ssize_t k = n; k > 0; --k)
            if (buf[k - 1] == '\n') return from + k;
        end = from;
    }
    return 0;
}

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {
    open();
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void LogFile::open() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) {
        error_ = fault(path_, "the log cannot be opened", errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = path_ + ": the log is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    error_.clear();
    const off_t whole = whole_lines(fd_, st.st_size);
    if (whole < st.st_size) {
        if (::ftruncate(fd_, whole) == 0) {
            note_ = path_ + ": its last line was torn (" + std::to_string(st.st_size - whole) +
                    " bytes), and is cut off";
        } else {
            error_ = fault(path_, "its torn last line cannot be cut off", errno);
        }
    }
}

std::string LogFile::take_note() {
    std::string n;
    n.swap(note_);
    return n;
}

bool LogFile::write(const std::string& line) {
    if (fd_ < 0) open();
    if (fd_ < 0) return false;
    std::string whole = line;
    whole += '\n';
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    const ssize_t n = ::write(fd_, whole.data(), whole.size());
    if (n == static_cast<ssize_t>(whole.size()) && ::fdatasync(fd_) == 0) {
        error_.clear();
        return true;
    }
    const int err = n < 0 ? errno : n < static_cast<ssize_t>(whole.size()) ? ENOSPC : errno;
    // No part of a line stays: the next one starts on a line of its own.
    if (n > 0 && before >= 0 && ::ftruncate(fd_, before) != 0) {
        error_ = fault(path_, "a short write cannot be cut back", errno);
        return false;
    }
    error_ = fault(path_, "the log cannot be written", err);
    return false;
}

void LogFile::check_moved() {
    struct stat st {};
    if (fd_ >= 0 && ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        return;
    open();
}

void LogFile::reopen() {
    open();
}

}  // namespace tvx::station
