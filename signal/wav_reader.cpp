#include "signal/wav_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "signal/byte_source.h"
#include "signal/pcm_data.h"
#include "signal/wav_auxi.h"

namespace tvx::signal {

namespace {

// Chunks looked through for the data's: a header holds a few.
constexpr int most_chunks = 64;

// The level at which an integer sample stands at full scale, once scaled to 1.
float full_scale_of(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 1.0f - 1.5f / 128.0f;
        case SF_FORMAT_PCM_16:
            return 1.0f - 1.5f / 32768.0f;
        case SF_FORMAT_PCM_24:
            return 1.0f - 1.5f / 8388608.0f;
        default:
            return 1.0f;
    }
}

// libsndfile reads through the byte source, so that the one poll-based read serves a sound
// file as it serves raw samples, and a stop ends a wait in the middle of a sound file too:
// a file at an offset of its own, a pipe as its bytes come. A pipe cannot seek, but the
// header is read with seeks: the stream's first bytes are kept for them, and a seek ahead
// reads up to where it points.
class Bytes {
  public:
    explicit Bytes(std::shared_ptr<ByteSource> bytes) : bytes_(std::move(bytes)) {}
    ByteSource& source() const { return *bytes_; }

    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void* self) { return static_cast<Bytes*>(self)->length(); };
        v.seek = [](sf_count_t offset, int whence, void* self) {
            return static_cast<Bytes*>(self)->seek(offset, whence);
        };
        v.read = [](void* to, sf_count_t n, void* self) {
            return static_cast<Bytes*>(self)->read(to, n);
        };
        v.write = [](const void*, sf_count_t, void*) { return sf_count_t{0}; };
        v.tell = [](void* self) { return static_cast<Bytes*>(self)->at_; };
        return v;
    }

  private:
    // What is kept of a pipe's first bytes for the header's seeks back.
    static constexpr std::size_t kept_most = 1 << 20;
    // The longest chunk before the data that a pipe's header may skip.
    static constexpr std::size_t skipped_most = 1 << 16;

    sf_count_t length() const {
        // A pipe's length is not known: as long as it may be.
        return bytes_->seekable() ? static_cast<sf_count_t>(bytes_->size()) : SF_COUNT_MAX;
    }

    sf_count_t seek(sf_count_t offset, int whence) {
        sf_count_t to = offset;
        if (whence == SEEK_CUR) to = at_ + offset;
        if (whence == SEEK_END) {
            if (!bytes_->seekable()) return -1;
            to = static_cast<sf_count_t>(bytes_->size()) + offset;
        }
        if (to < 0) return -1;
        // On a pipe, back only into what was kept; ahead, the bytes are skipped only when
        // read from there.
        if (!bytes_->seekable() && to < streamed_ && to_size(to) >= kept_.size()) return -1;
        at_ = to;
        return at_;
    }

    sf_count_t read(void* to, sf_count_t n) {
        auto* out = static_cast<unsigned char*>(to);
        const std::size_t want = to_size(n);
        if (bytes_->seekable()) {
            const std::size_t got = bytes_->read_at(static_cast<std::uint64_t>(at_), out, want);
            at_ += static_cast<sf_count_t>(got);
            return static_cast<sf_count_t>(got);
        }
        // A look far ahead (past the data chunk, for chunks after it) finds nothing: the
        // samples it would skip are what is read next. Chunks before the data are short.
        if (at_ - streamed_ > static_cast<sf_count_t>(skipped_most)) return 0;
        unsigned char skip[4096];
        while (streamed_ < at_) {
            const std::size_t got =
                bytes_->read(skip, std::min<std::size_t>(sizeof skip, to_size(at_ - streamed_)));
            if (got == 0) return 0;
            keep(skip, got);
        }
        std::size_t done = 0;
        // Bytes read before and kept, then new ones.
        if (at_ < streamed_) {
            const std::size_t from = to_size(at_);
            done = std::min(want, kept_.size() - std::min(from, kept_.size()));
            std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(from), done, out);
        }
        while (done < want && at_ + static_cast<sf_count_t>(done) >= streamed_) {
            const std::size_t got = bytes_->read(out + done, want - done);
            if (got == 0) break;
            keep(out + done, got);
            done += got;
        }
        at_ += static_cast<sf_count_t>(done);
        return static_cast<sf_count_t>(done);
    }

    void keep(const unsigned char* bytes, std::size_t n) {
        if (kept_.size() < kept_most)
            kept_.insert(kept_.end(), bytes, bytes + std::min(n, kept_most - kept_.size()));
        streamed_ += static_cast<sf_count_t>(n);
    }

    static std::size_t to_size(sf_count_t n) {
        return static_cast<std::size_t>(std::max<sf_count_t>(n, 0));
    }

    std::shared_ptr<ByteSource> bytes_;
    sf_count_t at_ = 0;        // where the next read starts
    sf_count_t streamed_ = 0;  // a pipe's bytes read so far
    std::vector<unsigned char> kept_;
};

class SoundFile : public SampleSource {
  public:
    SoundFile(std::string name, std::uint64_t first, std::optional<std::uint64_t> count)
        : name_(std::move(name)), first_(first), left_(count), bytes_(ByteSource::open(name_)) {
        SF_INFO sf_info{};
        SF_VIRTUAL_IO io = Bytes::io();
        file_ = sf_open_virtual(&io, SFM_READ, &sf_info, &bytes_);
        if (!file_)
            throw BadInput(std::string("not a sound file this program can read (") +
                           sf_strerror(nullptr) + ")");
        channels_ = sf_info.channels;
        if (channels_ != 1 && channels_ != 2) {
            sf_close(file_);
            throw BadInput("has " + std::to_string(channels_) +
                           " channels; a recording has two (I and Q) or one (a real signal)");
        }
        if (sf_info.samplerate <= 0) {
            sf_close(file_);
            throw BadInput("names no sample rate");
        }
        full_scale_ = full_scale_of(sf_info.format);
        floats_ = (sf_info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                  (sf_info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
        info_.format = "wav";
        info_.rate = sf_info.samplerate;
        info_.real = channels_ == 1;
        const int sub = sf_info.format & SF_FORMAT_SUBMASK;
        info_.eight_bit = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
        info_.centre_hz = auxi_centre_hz(file_);
        const bool frames_known =
            bytes_.source().seekable() && sf_info.frames > 0 && sf_info.frames < SF_COUNT_MAX;
        if (frames_known) {
            const auto frames = static_cast<std::uint64_t>(sf_info.frames);
            const std::uint64_t after = frames > first ? frames - first : 0;
            info_.total = count ? std::min(*count, after) : after;
        }
        if (first > 0 && sf_seek(file_, static_cast<sf_count_t>(first), SEEK_SET) < 0) {
            sf_close(file_);
            throw BadInput("cannot seek in the sound file");
        }
    }
    ~SoundFile() override { sf_close(file_); }
    void watch(int stop_fd) override { bytes_.source().set_stop(stop_fd); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    std::size_t read(Sample* out, std::size_t max) override {
        if (left_) max = static_cast<std::size_t>(std::min<std::uint64_t>(max, *left_));
        if (max == 0) return 0;
        buffer_.resize(max * static_cast<std::size_t>(channels_));
        const sf_count_t got = sf_readf_float(file_, buffer_.data(), static_cast<sf_count_t>(max));
        if (got <= 0) {
            if (bytes_.source().stopped()) return 0;
            if (sf_error(file_) != SF_ERR_NO_ERROR)
                throw BadInput(std::string("cannot read the sound file: ") + sf_strerror(file_));
            // Some containers (RF64 among them) say where their samples are only to a
            // reader that can seek.
            if (!bytes_.source().seekable() && seen_.samples == 0)
                throw BadInput(
                    "gave no sample through a pipe: this kind of sound file must be "
                    "read from a file; name it");
            return 0;
        }
        const auto n = static_cast<std::size_t>(got);
        const std::uint64_t index = first_ + seen_.samples;
        for (std::size_t i = 0; i < n; ++i) {
            const float re = buffer_[i * static_cast<std::size_t>(channels_)];
            const float im = channels_ == 2 ? buffer_[i * 2 + 1] : 0.0f;
            if (!std::isfinite(re) || !std::isfinite(im)) {
                const float bad = std::isfinite(re) ? im : re;
                throw BadInput("sample " + std::to_string(index + i) + " is " +
                               (std::isnan(bad) ? "not a number (NaN)" : "infinite") +
                               ": the recording is damaged");
            }
            if (at_full_scale(re) || at_full_scale(im)) ++seen_.clipped;
            out[i] = Sample(re, im);
        }
        seen_.samples += n;
        if (left_) *left_ -= n;
        return n;
    }

    std::unique_ptr<SampleSource> range(std::uint64_t first, std::uint64_t count) const override {
        if (!bytes_.source().seekable()) return nullptr;
        return std::make_unique<SoundFile>(name_, first, count);
    }

  private:
    std::string name_;
    std::uint64_t first_;
    std::optional<std::uint64_t> left_;
    Bytes bytes_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    float full_scale_ = 1.0f;
    bool floats_ = false;  // no full scale: only a value cut to exactly 1 counts
    bool at_full_scale(float v) const {
        return floats_ ? std::fabs(v) == full_scale_ : std::fabs(v) >= full_scale_;
    }
    std::vector<float> buffer_;
};

std::uint32_t le32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

std::optional<std::string> wav_header_note(const std::string& name) {
    struct stat st {};
    if (name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const auto bytes = ByteSource::open(name);
    unsigned char head[12];
    if (bytes->read_at(0, head, sizeof head) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return {};
    // The chunks up to the data's, with the size of a frame from the format's.
    std::uint64_t at = 12, frame = 0;
    for (int k = 0; k < most_chunks; ++k) {
        unsigned char chunk[8 + 14];
        const std::size_t got = bytes->read_at(at, chunk, sizeof chunk);
        if (got < 8) return {};
        const std::uint64_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= 8 + 14)
            frame = static_cast<std::uint64_t>(chunk[8 + 12]) | std::uint64_t{chunk[8 + 13]} << 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            const std::uint64_t first = at + 8,
                                holds = bytes->size() - std::min(first, bytes->size());
            if (size <= holds || frame == 0) return {};
            const std::string there = std::to_string(holds / frame);
            if (size == 0xffffffffu)
                return "its header leaves the data's size open (0xffffffff, as a program "
                       "writing a stream does): the " +
                       there + " samples the file holds are read";
            return "it ends before its header says: the header counts " +
                   std::to_string(size / frame) + " samples, the file holds " + there +
                   ", which are read";
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::unique_ptr<SampleSource> open_sound_file(const std::string& name) {
    if (auto pcm = open_pcm_data(name)) return pcm;
    return std::make_unique<SoundFile>(name, 0, std::nullopt);
}

}  // namespace tvx::signal
