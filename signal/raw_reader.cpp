#include "signal/raw_reader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace tvx::signal {

namespace {

using Type = Layout::Type;

template <typename T>
T load(const unsigned char* p, bool big_endian) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if (big_endian != (std::endian::native == std::endian::big))
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    T value;
    std::memcpy(&value, b, sizeof(T));
    return value;
}

// One value at full scale 1, and whether it stands at full scale. A float has no full
// scale (a file sink writes what the flowgraph held, often far above 1): only a value cut
// to exactly 1, as a converter that clips leaves it, counts.
struct Value {
    float v;
    bool full;
};

Value value_at(const Layout& l, const unsigned char* p) {
    switch (l.type) {
        case Type::u8:
            return {(static_cast<float>(*p) - 127.5f) / 127.5f, *p == 0 || *p == 255};
        case Type::i8: {
            const auto v = static_cast<signed char>(*p);
            return {static_cast<float>(v) / 128.0f, v == -128 || v == 127};
        }
        case Type::u16: {
            const auto v = load<std::uint16_t>(p, l.big_endian);
            return {(static_cast<float>(v) - 32767.5f) / 32767.5f, v == 0 || v == 0xffff};
        }
        case Type::i16: {
            const auto v = load<std::int16_t>(p, l.big_endian);
            return {static_cast<float>(v) / 32768.0f, v == -32768 || v == 32767};
        }
        case Type::u32: {
            const auto v = load<std::uint32_t>(p, l.big_endian);
            return {static_cast<float>((static_cast<double>(v) - 2147483647.5) / 2147483647.5),
                    v == 0 || v == 0xffffffffu};
        }
        case Type::i32: {
            const auto v = load<std::int32_t>(p, l.big_endian);
            return {static_cast<float>(static_cast<double>(v) / 2147483648.0),
                    v == INT32_MIN || v == INT32_MAX};
        }
        case Type::f32: {
            const float v = load<float>(p, l.big_endian);
            return {v, std::fabs(v) == 1.0f};
        }
        case Type::f64: {
            const double v = load<double>(p, l.big_endian);
            return {static_cast<float>(v), std::fabs(v) == 1.0};
        }
    }
    return {0, false};
}

constexpr const char* not_a_number_ending = ": the recording is damaged or not in the format named";

// A part not a number or infinite: thrown for, or mended where the reader mends.
void not_a_number(Sample* out, std::size_t i, std::uint64_t index, float v, FarValues* far) {
    FarValues none;
    (far ? *far : none).not_finite(out, i, index + i, v, not_a_number_ending);
}

bool samples_as_they_stand(const Layout& layout) {
    return layout.type == Type::f32 && layout.complex && !layout.big_endian &&
           std::endian::native == std::endian::little;
}

// The common case on its own: little-endian float pairs are the samples as they stand.
void decode_cf32(const unsigned char* bytes, std::size_t samples, Sample* out, std::uint64_t index,
                 Seen& seen, FarValues* far) {
    // Bytes read where the samples go are the samples already.
    if (bytes != reinterpret_cast<const unsigned char*>(out))
        std::memcpy(static_cast<void*>(out), bytes, samples * sizeof(Sample));
    const float* v = reinterpret_cast<const float*>(out);
    std::uint64_t clipped = 0;
    unsigned finite = 1;
    // NaN fails every comparison, so it counts as not finite too.
#pragma omp simd reduction(+ : clipped) reduction(& : finite)
    for (std::size_t i = 0; i < samples; ++i) {
        const float re = std::fabs(v[2 * i]), im = std::fabs(v[2 * i + 1]);
        finite &= static_cast<unsigned>(re <= 3.4e38f) & static_cast<unsigned>(im <= 3.4e38f);
        clipped += static_cast<std::uint64_t>((re == 1.0f) | (im == 1.0f));
    }
    if (!finite)
        for (std::size_t i = 0; i < samples; ++i)
            for (const float x : {out[i].real(), out[i].imag()})
                if (!std::isfinite(x)) {
                    not_a_number(out, i, index, x, far);
                    break;
                }
    seen.clipped += clipped;
}

// Integers a byte or two wide, widened to float in loops the compiler keeps in vectors.
// value and full give the same as value_at to the last bit: the vector's division and
// multiplication round as the scalar's do, and the scales of the signed types are powers
// of two. (Measured, this beats a table of the 256 bytes by a third: a vector of table
// entries needs gathers the baseline instruction set does not have.)
template <typename T, typename Value, typename Full>
void decode_integers(bool complex, const unsigned char* bytes, std::size_t samples, Sample* out,
                     Seen& seen, Value value, Full full) {
    // The clipped ones are counted in 32-bit lanes, a stretch at a time: counts in 64-bit
    // lanes cost more widening than the decoding itself.
    constexpr std::size_t stretch = std::size_t{1} << 30;
    for (std::size_t from = 0; from < samples; from += stretch) {
        const std::size_t n = std::min(stretch, samples - from);
        const std::size_t values = complex ? 2 : 1;
        const unsigned char* b = bytes + from * values * sizeof(T);
        float* v = reinterpret_cast<float*>(out + from);
        std::uint32_t clipped = 0;
        if (complex) {
#pragma omp simd reduction(+ : clipped)
            for (std::size_t i = 0; i < n; ++i) {
                T re, im;
                std::memcpy(&re, b + 2 * i * sizeof(T), sizeof(T));
                std::memcpy(&im, b + (2 * i + 1) * sizeof(T), sizeof(T));
                v[2 * i] = value(re);
                v[2 * i + 1] = value(im);
                clipped += full(re) | full(im);
            }
        } else {
#pragma omp simd reduction(+ : clipped)
            for (std::size_t i = 0; i < n; ++i) {
                T re;
                std::memcpy(&re, b + i * sizeof(T), sizeof(T));
                v[2 * i] = value(re);
                v[2 * i + 1] = 0;
                clipped += full(re);
            }
        }
        seen.clipped += clipped;
    }
}

// The layouts decode_integers serves; false for the others.
bool decode_narrow(const Layout& l, const unsigned char* bytes, std::size_t samples, Sample* out,
                   Seen& seen) {
    const auto at = [](auto a, auto b) {
        return [a, b](auto x) {
            return static_cast<unsigned>(x == a) | static_cast<unsigned>(x == b);
        };
    };
    switch (l.type) {
        case Type::u8:
            decode_integers<std::uint8_t>(
                l.complex, bytes, samples, out, seen,
                [](std::uint8_t x) { return (static_cast<float>(x) - 127.5f) / 127.5f; },
                at(std::uint8_t{0}, std::uint8_t{255}));
            return true;
        case Type::i8:
            decode_integers<std::int8_t>(
                l.complex, bytes, samples, out, seen,
                [](std::int8_t x) { return static_cast<float>(x) * (1.0f / 128.0f); },
                at(std::int8_t{-128}, std::int8_t{127}));
            return true;
        case Type::i16:
            if (l.big_endian || std::endian::native != std::endian::little) return false;
            decode_integers<std::int16_t>(
                l.complex, bytes, samples, out, seen,
                [](std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); },
                at(std::int16_t{-32768}, std::int16_t{32767}));
            return true;
        default:
            return false;
    }
}

}  // namespace

std::size_t Layout::value_bytes() const {
    switch (type) {
        case Type::u8:
        case Type::i8:
            return 1;
        case Type::u16:
        case Type::i16:
            return 2;
        case Type::u32:
        case Type::i32:
        case Type::f32:
            return 4;
        case Type::f64:
            return 8;
    }
    return 1;
}

std::optional<Layout> raw_format_layout(std::string_view format) {
    if (format == "cu8") return Layout{Type::u8, false, true};
    if (format == "cs8") return Layout{Type::i8, false, true};
    if (format == "cs16") return Layout{Type::i16, false, true};
    if (format == "cf32") return Layout{Type::f32, false, true};
    return std::nullopt;
}

std::optional<Layout> sigmf_layout(std::string_view name) {
    if (name.size() < 3 || (name[0] != 'c' && name[0] != 'r')) return std::nullopt;
    Layout l;
    l.complex = name[0] == 'c';
    std::string_view rest = name.substr(1);
    bool needs_endian = true;
    struct Named {
        const char* name;
        Type type;
    };
    constexpr Named types[] = {{"u8", Type::u8},   {"i8", Type::i8},   {"u16", Type::u16},
                               {"i16", Type::i16}, {"u32", Type::u32}, {"i32", Type::i32},
                               {"f32", Type::f32}, {"f64", Type::f64}};
    bool found = false;
    for (const Named& t : types) {
        const std::string_view n = t.name;
        if (rest.substr(0, n.size()) != n) continue;
        l.type = t.type;
        rest.remove_prefix(n.size());
        found = true;
        break;
    }
    if (!found) return std::nullopt;
    needs_endian = l.value_bytes() > 1;
    if (rest.empty()) return needs_endian ? std::nullopt : std::optional<Layout>(l);
    if (rest == "_le") return l;
    if (rest == "_be") {
        l.big_endian = true;
        return l;
    }
    return std::nullopt;
}

void decode(const Layout& layout, const unsigned char* bytes, std::size_t samples, Sample* out,
            std::uint64_t index, Seen& seen, FarValues* far) {
    seen.samples += samples;
    if (samples_as_they_stand(layout)) return decode_cf32(bytes, samples, out, index, seen, far);
    if (decode_narrow(layout, bytes, samples, out, seen)) return;
    const std::size_t step = layout.value_bytes();
    for (std::size_t i = 0; i < samples; ++i) {
        const Value re = value_at(layout, bytes);
        bytes += step;
        Value im{0, false};
        if (layout.complex) {
            im = value_at(layout, bytes);
            bytes += step;
        }
        if (re.full || im.full) ++seen.clipped;
        out[i] = Sample(re.v, im.v);
        if (layout.is_float() && !(std::isfinite(re.v) && std::isfinite(im.v)))
            not_a_number(out, i, index, std::isfinite(re.v) ? im.v : re.v, far);
    }
}

RawReader::RawReader(std::shared_ptr<ByteSource> bytes, Layout layout, SourceInfo info,
                     std::uint64_t start, std::optional<std::uint64_t> count)
    : bytes_(std::move(bytes)),
      layout_(layout),
      start_(start),
      first_(0),
      left_(count),
      positional_(false),
      offset_(start) {
    info_ = std::move(info);
    info_.eight_bit = layout.value_bytes() == 1;
    info_.real = !layout.complex;
    if (bytes_->seekable() && bytes_->size() >= start) {
        const std::uint64_t whole = (bytes_->size() - start) / layout.sample_bytes();
        info_.total = count ? std::min(*count, whole) : whole;
        seen_.partial_end = !count && (bytes_->size() - start) % layout.sample_bytes() != 0;
    }
}

std::size_t RawReader::read(Sample* out, std::size_t max) {
    const std::size_t size = layout_.sample_bytes();
    if (left_) max = static_cast<std::size_t>(std::min<std::uint64_t>(max, *left_));
    if (max == 0) return 0;
    // Float pairs go straight where the samples go, the bytes of a sample begun in the
    // last read first: one copy fewer.
    const bool direct = samples_as_they_stand(layout_);
    unsigned char* to = direct ? reinterpret_cast<unsigned char*>(out) : nullptr;
    if (direct) {
        if (held_ > 0) std::memcpy(to, buffer_.data(), held_);
    } else {
        buffer_.resize(max * size);
        to = buffer_.data();
    }
    const std::size_t room = max * size;
    std::size_t got = held_;
    if (positional_) {
        got += bytes_->read_at(offset_, to + held_, room - held_);
        offset_ += got - held_;
    } else {
        // The first read skips a header that a raw reader does not decode.
        while (offset_ > 0) {
            unsigned char skip[4096];
            const std::size_t n = bytes_->read(skip, std::min<std::uint64_t>(sizeof skip, offset_));
            if (n == 0) break;
            offset_ -= n;
        }
        // Waits for at least one whole sample, and takes what else has come with it.
        while (got < size) {
            const std::size_t n = bytes_->read(to + got, room - got);
            if (bytes_->breaks() != seen_.breaks) {
                // Part of a sample before a break belongs to no sample after it.
                seen_.breaks = bytes_->breaks();
                std::memmove(to, to + got, n);
                got = 0;
            }
            if (n == 0) break;
            got += n;
        }
    }
    const std::size_t samples = got / size;
    held_ = got - samples * size;
    if (samples == 0) {
        // Asked again after the end, with nothing held, the part seen stays told of.
        if (held_ > 0) seen_.partial_end = true;
        held_ = 0;
        return 0;
    }
    if (direct && held_ > 0) buffer_.assign(to + samples * size, to + got);
    const std::uint64_t index = first_ + seen_.samples;
    decode(layout_, to, samples, out, index, seen_, &far_);
    if (layout_.is_float()) {
        far_.check(out, samples, index);
        far_.read_done(out, samples);
    }
    if (!direct && held_ > 0) std::memmove(buffer_.data(), buffer_.data() + samples * size, held_);
    if (left_) *left_ -= samples;
    return samples;
}

void RawReader::watch(int stop_fd) {
    bytes_->set_stop(stop_fd);
}

void RawReader::follow_writers() {
    bytes_->reconnect_fifo();
}

std::unique_ptr<SampleSource> RawReader::range(std::uint64_t first, std::uint64_t count) const {
    if (!bytes_->seekable()) return nullptr;
    auto r = std::make_unique<RawReader>(bytes_, layout_, info_,
                                         start_ + first * layout_.sample_bytes(), count);
    r->positional_ = true;
    r->first_ = first;
    r->far_ = far_.for_part();
    return r;
}

}  // namespace tvx::signal
