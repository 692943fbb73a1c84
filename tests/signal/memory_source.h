// A sample source in memory for the tests of the blocks: the generator's samples handed out
// in blocks of the sizes a test chooses, as a stream would hand them.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "signal/samples.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {

class MemorySource : public signal::SampleSource {
  public:
    MemorySource(const gen::Am& am, std::size_t n) {
        std::vector<std::complex<double>> x;
        gen::generate(am, 0, n, x);
        samples_.assign(x.begin(), x.end());
        info_.format = "cf32";
        info_.rate = am.rate;
        info_.real = am.real;
    }
    explicit MemorySource(std::vector<signal::Sample> samples, double rate)
        : samples_(std::move(samples)) {
        info_.format = "cf32";
        info_.rate = rate;
    }
    // The largest block each read may give (a pipe's reads); every read when not set.
    std::function<std::size_t()> block;

    std::size_t read(signal::Sample* out, std::size_t max) override {
        std::size_t n = std::min(max, samples_.size() - next_);
        if (block) n = std::min(n, block());
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), n, out);
        next_ += n;
        seen_.samples += n;
        return n;
    }
    void watch(int) override {}  // its reads never wait
    const std::vector<signal::Sample>& samples() const { return samples_; }

  private:
    std::vector<signal::Sample> samples_;
    std::size_t next_ = 0;
};

}  // namespace tvx::test
