/*
 * Keeps each capture as a string under its name and fails on request: open moves the pending
 * faults into open_faults_, which then rule that file's writes and close.
 */
#include "console/memory_files.h"

namespace tvx {

bool MemoryFiles::open(const std::string& name) {
    ++opens_;
    writes_ = 0;
    open_faults_ = faults;
    faults = {};
    if (open_faults_.refuse_open) return false;
    open_ = &files_[name];
    open_->clear();
    return true;
}

bool MemoryFiles::write(unsigned char byte) {
    ++writes_;
    if (!open_) return false;
    // With fail_write_at 3, bytes 0 to 2 are stored and later writes fail, as the size stays 3.
    if (open_faults_.fail_write_at >= 0 &&
        static_cast<long>(open_->size()) >= open_faults_.fail_write_at)
        return false;
    open_->push_back(static_cast<char>(byte));
    return true;
}

bool MemoryFiles::close() {
    const bool was_open = open_ != nullptr;
    open_ = nullptr;
    return was_open && !open_faults_.fail_close;
}

void MemoryFiles::forget_closed() {
    if (!open_) files_.clear();
}

}  // namespace tvx
