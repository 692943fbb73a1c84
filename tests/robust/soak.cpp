// Hammers the whole program with seeded random keys and checks after every key that
// nothing has broken. Usage: soak [--seed N] [--keys N]. A failure prints the seed and
// the key index; the same arguments replay it.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/robust/checking_driver.h"

namespace {

using namespace tvx;

// Draws random key presses, weighted towards those the program understands. Everything comes from
// one generator, so the number and order of pick calls decide each later key: adding or removing
// one changes what a given seed replays.
class KeyMaker {
  public:
    explicit KeyMaker(std::uint64_t seed) : rng_(seed) {}

    std::vector<int> next() {
        // The limits below are cumulative percentages: r from 0 to 21 gives a letter from the
        // first set in 22 of 100 presses, 22 to 43 gives a digit in another 22, and 80 to 99
        // reaches the last return.
        const int r = pick(100);
        if (r < 22) return {one_of("WwTtEeDdCcMmFfSsRrQqIi?/VvLlUu")};
        if (r < 44) return {one_of("0123456789")};
        if (r < 50) return {one_of(".-+eE")};
        if (r < 56) return {13};
        if (r < 59) return {27};
        if (r < 62) return {8};
        if (r < 65) return {one_of("abcxyzZ ny")};
        if (r < 68) return {pick(32)};
        // An extended key goes out as a 0 and its second code in a single press.
        if (r < 71) return {0, one_of_codes({59, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 133})};
        if (r < 73) return {128 + pick(128)};
        if (r < 75) return {127, 9};
        if (r < 79) return burst();
        if (r < 80) return {one_of("Yy")};
        return {one_of("0123456789.\r")};
    }

    // Sometimes keys arrive while the program is busy drawing or pausing.
    bool typed_ahead() { return pick(24) == 0; }

    // Now and then the file or device a capture goes to fails, in one of the ways it can.
    void maybe_change(MemoryFiles::Faults& faults) {
        // About one call in 40 changes the faults; kind 3 sets none, which clears an earlier
        // fault.
        if (pick(40) == 0)
            faults = robust::capture_faults(static_cast<unsigned>(pick(4)), pick(1968));
    }

  private:
    // n must be above zero; the result runs from 0 to n - 1.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    int one_of(const char* s) {
        return static_cast<unsigned char>(s[pick(static_cast<int>(std::strlen(s)))]);
    }
    int one_of_codes(std::initializer_list<int> codes) {
        return *(codes.begin() + pick(static_cast<int>(codes.size())));
    }
    std::vector<int> burst() {
        std::vector<int> codes;
        // Gives 2 to 41 codes, which still count as one press.
        const int n = 2 + pick(40);
        for (int i = 0; i < n; ++i)
            codes.push_back(pick(3) == 0 ? one_of("0123456789.") : pick(256));
        return codes;
    }
    std::mt19937_64 rng_;
};

long resident_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is the peak so far, in KiB on Linux, and does not fall when memory is freed, so
    // the difference taken in main is growth of that peak.
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    std::uint64_t keys = 200000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--keys") == 0) keys = std::strtoull(argv[i + 1], nullptr, 10);
    }
    KeyMaker maker(seed);
    long rss_after_warmup = 0;
    // The callbacks need the driver they are passed to, so they reach it through this pointer,
    // which must be set before run_program calls them.
    robust::CheckingDriver* self = nullptr;
    robust::CheckingDriver driver(
        [&](std::vector<int>& codes) {
            if (self->keys_delivered() >= keys) return false;
            // With the default of 200000 keys the sample is taken after 20000 presses, so memory
            // taken up before then is not counted as growth.
            if (!rss_after_warmup && self->keys_delivered() == keys / 10)
                rss_after_warmup = resident_kib();
            codes = maker.next();
            maker.maybe_change(self->files.faults);
            return true;
        },
        [&] { return maker.typed_ahead(); },
        [&](const std::string& what, std::uint64_t index) {
            std::fprintf(stderr, "soak: FAILED at seed %llu after key %llu: %s\n",
                         static_cast<unsigned long long>(seed),
                         static_cast<unsigned long long>(index), what.c_str());
            // The soak ends at the first fault, so the printed key index tells how many presses
            // led up to it.
            std::exit(1);
        });
    self = &driver;
    const std::uint64_t runs = driver.run_program();
    const long rss = resident_kib();
    std::printf(
        "soak: seed %llu, %llu keys, %llu program runs, peak RSS %ld KiB (%ld KiB after 10%%)\n",
        static_cast<unsigned long long>(seed),
        static_cast<unsigned long long>(driver.keys_delivered()),
        static_cast<unsigned long long>(runs), rss, rss_after_warmup);
#ifdef TOVRIX_SANITIZED
    constexpr bool measure_memory = false;  // the sanitizer's own bookkeeping grows as it runs
#else
    constexpr bool measure_memory = true;
#endif
    // With --keys 0 the warm-up sample is never taken and stays 0, which skips this test;
    // otherwise growth of more than 4 MiB fails the run.
    if (measure_memory && rss_after_warmup && rss - rss_after_warmup > 4096) {
        std::printf("soak: FAILED: memory grew by %ld KiB\n", rss - rss_after_warmup);
        return 1;
    }
    const auto& seen = driver.invariants.seen;
    std::printf(
        "soak: waits on envelope %ld, voltage %ld, dB %ld, pager %ld; save prompts %ld; "
        "messages TOO BIG %ld, NOT REAL %ld, failed saves %ld\n",
        seen.envelope, seen.volts, seen.db, seen.pager, seen.saved, seen.too_big, seen.not_real,
        seen.save_failed);
    return 0;
}
