#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace tvx::cli {

volatile std::sig_atomic_t progress_line_open = 0;

namespace {
constexpr auto quiet_for = std::chrono::seconds(1);
constexpr int bar_width = 30;
}  // namespace

ProgressBar::ProgressBar()
    : enabled_(::isatty(STDERR_FILENO) != 0), started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::update(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!enabled_) return;
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    if (elapsed < quiet_for) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double per_second = static_cast<double>(done) / seconds;
    char line[160];
    if (total && *total > 0) {
        const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(*total));
        const int filled = static_cast<int>(share * bar_width);
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(bar_width - filled), '-');
        std::snprintf(line, sizeof line, "\rtovrix: [%s] %3.0f %%  %.1f MS/s ", bar.c_str(),
                      share * 100, per_second / 1e6);
    } else {
        std::snprintf(line, sizeof line, "\rtovrix: %.1f M samples  %.1f MS/s ",
                      static_cast<double>(done) / 1e6, per_second / 1e6);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    shown_ = true;
    progress_line_open = 1;
}

void ProgressBar::clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", 79, "");
    std::fflush(stderr);
    shown_ = false;
    progress_line_open = 0;
}

}  // namespace tvx::cli
