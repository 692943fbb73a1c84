// Capture output kept in memory, for the drivers of tests and tools: they never touch the
// file system, and they can be told to fail an open, a write or a close.
#pragma once

#include <map>
#include <string>

namespace tvx {

class MemoryFiles {
  public:
    // What goes wrong with the next file opened; that open takes them, and the files after
    // it work again.
    struct Faults {
        bool refuse_open = false;
        long fail_write_at = -1;  // the index of the first byte that cannot be written
        bool fail_close = false;
    };
    Faults faults;

    bool open(const std::string& name);
    bool write(unsigned char byte);
    bool close();

    // What each name holds: the bytes written before any failure.
    const std::map<std::string, std::string>& files() const { return files_; }
    bool has(const std::string& name) const { return files_.count(name) != 0; }
    const std::string& at(const std::string& name) const { return files_.at(name); }
    int opens() const { return opens_; }
    // The writes asked of the file opened last, those that failed included.
    long writes() const { return writes_; }
    // Forgets every file but the one open, for runs that save too often to keep them all.
    void forget_closed();

  private:
    std::map<std::string, std::string> files_;
    std::string* open_ = nullptr;
    Faults open_faults_;
    int opens_ = 0;
    long writes_ = 0;
};

}  // namespace tvx
