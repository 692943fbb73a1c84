#include "signal/wav_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "signal/byte_source.h"
#include "signal/far_values.h"
#include "signal/pcm_data.h"
#include "signal/wav_auxi.h"

namespace tvx::signal {

namespace {

// Chunks looked through for the data's: a header holds a few.
constexpr int most_chunks = 64;

bool is_file(const std::string& name) {
    struct stat st {};
    return name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

    // A data size never filled in (0, its writer killed before it came back to it) is shown
    // to libsndfile as one left open, which it reads to the end of the file or the stream.
    // On a pipe the walk through the header keeps its bytes for libsndfile to read again.
    bool open_unfinished_size() {
        const ReadAt read_at = [this](std::uint64_t at, unsigned char* to, std::size_t n) {
            if (seek(static_cast<sf_count_t>(at), SEEK_SET) < 0) return std::size_t{0};
            return to_size(read(to, static_cast<sf_count_t>(n)));
        };
        const std::optional<DataChunk> data = find_data_chunk(read_at);
        at_ = 0;
        if (!data || data->size != 0 || data->frame == 0) return false;
        open_size_at_ = static_cast<sf_count_t>(data->first - 4);
        return true;
    }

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
        const sf_count_t from = at_;
        const sf_count_t got = read_bytes(to, n);
        // The four bytes of a size shown open.
        for (sf_count_t k = std::max(from, open_size_at_);
             open_size_at_ >= 0 && k < std::min(from + got, open_size_at_ + 4); ++k)
            static_cast<unsigned char*>(to)[k - from] = 0xff;
        return got;
    }

    sf_count_t read_bytes(void* to, sf_count_t n) {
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
    sf_count_t at_ = 0;             // where the next read starts
    sf_count_t streamed_ = 0;       // a pipe's bytes read so far
    sf_count_t open_size_at_ = -1;  // where a size of 0 is shown as 0xffffffff
    std::vector<unsigned char> kept_;
};

class SoundFile : public SampleSource {
  public:
    SoundFile(std::string name, std::uint64_t first, std::optional<std::uint64_t> count,
              std::vector<std::string>* notes = nullptr)
        : name_(std::move(name)), first_(first), left_(count), bytes_(ByteSource::open(name_)) {
        // A file's note comes from its length; a stream's length is not known.
        if (bytes_.open_unfinished_size() && notes && !is_file(name_))
            notes->push_back(
                "the WAV's header says 0 samples (never finished?): its samples are read to "
                "the end of the stream");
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
    void mend_damage() override { far_.mend(); }
    std::vector<Damage> take_damage() override { return far_.take_damage(); }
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
            if (at_full_scale(re) || at_full_scale(im)) ++seen_.clipped;
            out[i] = Sample(re, im);
            if (!std::isfinite(re) || !std::isfinite(im))
                far_.not_finite(out, i, index + i, std::isfinite(re) ? im : re,
                                ": the recording is damaged");
        }
        if (floats_) far_.check(out, n, index);
        far_.read_done(out, n);
        seen_.samples += n;
        if (left_) *left_ -= n;
        return n;
    }

    std::unique_ptr<SampleSource> range(std::uint64_t first, std::uint64_t count) const override {
        if (!bytes_.source().seekable()) return nullptr;
        auto part = std::make_unique<SoundFile>(name_, first, count);
        part->far_ = far_.for_part();
        return part;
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
    FarValues far_;
};

std::uint32_t le32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

}  // namespace

std::optional<DataChunk> find_data_chunk(const ReadAt& read_at) {
    unsigned char head[12];
    if (read_at(0, head, sizeof head) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The chunks up to the data's, with the size of a frame from the format's.
    std::uint64_t at = 12, frame = 0;
    for (int k = 0; k < most_chunks; ++k) {
        unsigned char chunk[8 + 14];
        const std::size_t got = read_at(at, chunk, sizeof chunk);
        if (got < 8) return std::nullopt;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= 8 + 14)
            frame = static_cast<std::uint64_t>(chunk[8 + 12]) | std::uint64_t{chunk[8 + 13]} << 8;
        if (std::memcmp(chunk, "data", 4) == 0) return DataChunk{at + 8, size, frame};
        at += 8 + std::uint64_t{size} + (size & 1);
    }
    return std::nullopt;
}

DataSpan data_span(const DataChunk& d, std::uint64_t file_size, const ReadAt& read_at) {
    const std::uint64_t holds = file_size - std::min(d.first, file_size);
    DataSpan span{d.size, {}};
    if (d.frame == 0) return span;
    const std::string there = std::to_string(holds / d.frame);
    const std::string counted = std::to_string(d.size / d.frame);
    if (d.size == 0 && holds >= d.frame) {
        span.bytes = holds;
        span.note = "the WAV's header says 0 samples (never finished?): read the " + there +
                    " samples the file holds";
    } else if (d.size > holds) {
        span.bytes = holds;
        if (d.size == 0xffffffffu)
            span.note =
                "its header leaves the data's size open (0xffffffff, as a program writing a "
                "stream does): the " +
                there + " samples the file holds are read";
        else
            span.note = "it ends before its header says: the header counts " + counted +
                        " samples, the file holds " + there + ", which are read";
    } else if (d.size < holds) {
        // A 32-bit size wraps past 4 GiB: what it misses is then a whole number of 4 GiB.
        constexpr std::uint64_t wrap = std::uint64_t{1} << 32;
        const std::uint64_t after = holds - d.size, at = d.first + d.size + (d.size & 1);
        unsigned char next[8];
        const auto printable = [](unsigned char c) { return c >= 0x20 && c < 0x7f; };
        const bool chunk_follows =
            after < sizeof next ||
            (read_at(at, next, sizeof next) == sizeof next &&
             std::all_of(next, next + 4, printable) &&
             le32(next + 4) <= file_size - std::min(file_size, at + sizeof next));
        if (after % wrap == 0) {
            span.bytes = holds;
            span.note = "the WAV's data size (" + counted + " samples) ends " +
                        std::to_string(after / wrap) +
                        " x 4 GiB before the file does (a 32-bit size wrapped past 4 GiB): "
                        "read the " +
                        there + " samples the file holds";
        } else if (!chunk_follows) {
            span.note = "the WAV's data size (" + counted +
                        " samples) ends before the file does, and the " + std::to_string(after) +
                        " bytes after it are no chunk (a size wrapped past 4 GiB, or one its "
                        "writer never brought up to date?): only the " +
                        counted + " samples it counts are read";
        }
    }
    return span;
}

std::unique_ptr<SampleSource> open_sound_file(const std::string& name,
                                              std::vector<std::string>* notes) {
    std::optional<DataChunk> data;
    std::optional<DataSpan> span;
    if (is_file(name)) {
        const auto bytes = ByteSource::open(name);
        const ReadAt read_at = [&](std::uint64_t at, unsigned char* to, std::size_t n) {
            return bytes->read_at(at, to, n);
        };
        data = find_data_chunk(read_at);
        if (data) span = data_span(*data, bytes->size(), read_at);
    }
    std::optional<DataFrames> told;
    if (span && span->bytes != data->size && data->frame > 0)
        told = DataFrames{data->first, span->bytes / data->frame};
    std::unique_ptr<SampleSource> source = open_pcm_data(name, told);
    if (!source) source = std::make_unique<SoundFile>(name, 0, std::nullopt, notes);
    if (!notes || !span || !span->note) return source;
    // Past 4 GiB a 32-bit size cannot say it: only the raw decoders read on.
    const std::uint64_t meant = told ? told->frames : 0;
    const std::optional<std::uint64_t> total = source->info().total;
    if (told && total && *total < meant)
        notes->push_back(
            "the WAV's data size ends a whole number of 4 GiB before the file "
            "does (a 32-bit size wrapped past 4 GiB), and this encoding is read "
            "only as far as the size says: " +
            std::to_string(*total) + " of the " + std::to_string(meant) +
            " samples the file holds");
    else
        notes->push_back(*span->note);
    return source;
}

}  // namespace tvx::signal
