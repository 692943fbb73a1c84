// The station's log: one JSON line at a time, each by one append and flushed to the disk
// before the call returns, so that a kill or a power cut loses at most the line being
// written. A short write (a full disk) is cut back to the last whole line; a torn line
// left by an earlier run is cut off when the log is opened. The file is opened again when
// it has been moved or removed (see check_moved), or when asked (SIGHUP), so that
// logrotate works with or without copytruncate.
#pragma once

#include <sys/types.h>

#include <string>

namespace tvx::station {

class LogFile {
  public:
    // Does not throw: a log that cannot be opened is failing(), and is tried again.
    explicit LogFile(std::string path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // One line, without its line break. False where it could not be written whole; the
    // file then holds no part of it.
    bool write(const std::string& line);
    // Opens the file again where its name now stands for another file or none.
    void check_moved();
    void reopen();

    bool failing() const { return !error_.empty(); }
    const std::string& error() const { return error_; }  // names the file and the fault
    const std::string& path() const { return path_; }
    // What opening found and did (a torn last line cut off), for the user; then cleared.
    std::string take_note();

  private:
    void open();
    std::string path_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string error_, note_;
};

}  // namespace tvx::station
