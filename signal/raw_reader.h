// Raw sample files: interleaved I and Q (or one real value a sample) with no header, as
// receivers write them; the layouts a SigMF recording names are the same family.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "signal/byte_source.h"
#include "signal/far_values.h"
#include "signal/samples.h"

namespace tvx::signal {

struct Layout {
    enum class Type { u8, i8, u16, i16, u32, i32, f32, f64 } type = Type::u8;
    bool big_endian = false;
    bool complex = true;
    std::size_t value_bytes() const;
    std::size_t sample_bytes() const { return value_bytes() * (complex ? 2 : 1); }
    bool is_float() const { return type == Type::f32 || type == Type::f64; }
};

// The layouts of the raw formats cu8, cs8, cs16 and cf32; nothing for another name.
std::optional<Layout> raw_format_layout(std::string_view format);
// A SigMF datatype such as "ci16_le" or "rf32_le"; nothing for one it does not name.
std::optional<Layout> sigmf_layout(std::string_view datatype);

// Turns whole samples of bytes into samples at full scale 1, and counts those at full
// scale. index is the number of the first sample, for the message about a sample that is
// not a number; far, where given, mends such a sample where it mends damage.
void decode(const Layout& layout, const unsigned char* bytes, std::size_t samples, Sample* out,
            std::uint64_t index, Seen& seen, FarValues* far = nullptr);

class RawReader : public SampleSource {
  public:
    // Samples from the byte offset start of the source on; count limits them when set.
    RawReader(std::shared_ptr<ByteSource> bytes, Layout layout, SourceInfo info,
              std::uint64_t start = 0, std::optional<std::uint64_t> count = std::nullopt);
    std::size_t read(Sample* out, std::size_t max) override;
    std::unique_ptr<SampleSource> range(std::uint64_t first, std::uint64_t count) const override;
    // Also: a named FIFO whose writer goes waits for the next one, as raw samples go on
    // where the last writer left off.
    void watch(int stop_fd) override;
    void follow_writers() override;
    void mend_damage() override { far_.mend(); }
    std::vector<Damage> take_damage() override { return far_.take_damage(); }

  private:
    std::shared_ptr<ByteSource> bytes_;
    Layout layout_;
    std::uint64_t start_;  // byte offset of sample 0
    std::uint64_t first_;  // the number of the first sample this reader hands out
    std::optional<std::uint64_t> left_;
    bool positional_;       // reads at its own offset, beside other readers
    std::uint64_t offset_;  // the next byte, when positional
    std::vector<unsigned char> buffer_;
    std::size_t held_ = 0;  // bytes of a sample begun in the last read
    FarValues far_;         // floats only
};

}  // namespace tvx::signal
