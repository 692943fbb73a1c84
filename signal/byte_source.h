// The bytes of a recording: a file, standard input, a pipe or a FIFO, read as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tvx::signal {

// The system's words for an errno value, safe on any thread.
std::string error_text(int error);

class ByteSource {
  public:
    // "-" is standard input. Throws BadInput for a name that cannot be opened, a directory,
    // or anything else that holds no bytes to read. A live stream's FIFO is opened without
    // waiting for its writer, which the reads then wait for.
    static std::shared_ptr<ByteSource> open(const std::string& name, bool live = false);
    // Over a descriptor that the caller keeps open.
    explicit ByteSource(int fd);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Blocks until some bytes have come, and returns how many; 0 at the end, or once the
    // stop descriptor (if set) is readable. A failing read throws BadInput naming the file.
    std::size_t read(void* buffer, std::size_t size);
    // Fills the buffer unless the end comes first; returns how much it holds.
    std::size_t read_full(void* buffer, std::size_t size);
    // At an offset of its own, for a file read by several threads at once; fewer bytes
    // only at the file's end. A failing read throws BadInput naming the file: a disk that
    // fails must not pass for a shorter recording.
    std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size) const;

    bool seekable() const { return seekable_; }
    std::uint64_t size() const { return size_; }  // of a regular file; 0 otherwise
    int fd() const { return fd_; }
    // While this descriptor is readable, read returns 0: another thread's way to end a wait.
    void set_stop(int fd) { stop_fd_ = fd; }
    // A read returned 0 because the stop descriptor was readable, not at the end.
    bool stopped() const { return stopped_; }
    // A named FIFO whose writer goes is opened again, to wait for the next writer, instead
    // of ending; breaks counts how often that happened. A pipe named by a path to its
    // descriptor (/dev/stdin, a shell's <(...)) gets no new writer: it ends.
    void reconnect_fifo();
    std::uint64_t breaks() const { return breaks_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
    bool seekable_ = false;
    std::uint64_t size_ = 0;
    int stop_fd_ = -1;
    bool stopped_ = false;
    std::string name_;  // as opened; empty for standard input
    bool fifo_ = false;
    bool reconnect_ = false;
    std::uint64_t breaks_ = 0;
    void reopen();
    [[noreturn]] void fail(const char* what, int error) const;
};

}  // namespace tvx::signal
