// A progress bar on standard error for long work, when a person watches it there: after
// the first second, a few times a second, and gone again at the end.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>

namespace tvx::cli {

// A bar stands on standard error without its line ended: a signal that ends the program
// ends the line first.
extern volatile std::sig_atomic_t progress_line_open;

class ProgressBar {
  public:
    ProgressBar();   // shown only when standard error is a terminal
    ~ProgressBar();  // clears its line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void update(std::uint64_t done, std::optional<std::uint64_t> total);
    void clear();

  private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace tvx::cli
