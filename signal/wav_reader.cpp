#include "signal/wav_reader.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "signal/pcm_data.h"
#include "signal/wav_auxi.h"

namespace tvx::signal {

namespace {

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

class SoundFile : public SampleSource {
  public:
    SoundFile(std::string name, std::uint64_t first, std::optional<std::uint64_t> count)
        : name_(std::move(name)), first_(first), left_(count) {
        SF_INFO sf_info{};
        file_ = name_ == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &sf_info, SF_FALSE)
                             : sf_open(name_.c_str(), SFM_READ, &sf_info);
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
        info_.format = "wav";
        info_.rate = sf_info.samplerate;
        info_.real = channels_ == 1;
        const int sub = sf_info.format & SF_FORMAT_SUBMASK;
        info_.eight_bit = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
        info_.centre_hz = auxi_centre_hz(file_);
        const bool frames_known =
            name_ != "-" && sf_info.frames > 0 && sf_info.frames < SF_COUNT_MAX;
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
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    std::size_t read(Sample* out, std::size_t max) override {
        if (left_) max = static_cast<std::size_t>(std::min<std::uint64_t>(max, *left_));
        if (max == 0) return 0;
        buffer_.resize(max * static_cast<std::size_t>(channels_));
        const sf_count_t got = sf_readf_float(file_, buffer_.data(), static_cast<sf_count_t>(max));
        if (got <= 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR)
                throw BadInput(std::string("cannot read the sound file: ") + sf_strerror(file_));
            // Some containers (RF64 among them) say where their samples are only to a
            // reader that can seek.
            if (name_ == "-" && seen_.samples == 0)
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
            if (std::fabs(re) >= full_scale_ || std::fabs(im) >= full_scale_) ++seen_.clipped;
            out[i] = Sample(re, im);
        }
        seen_.samples += n;
        if (left_) *left_ -= n;
        return n;
    }

    std::unique_ptr<SampleSource> range(std::uint64_t first, std::uint64_t count) const override {
        if (name_ == "-") return nullptr;
        return std::make_unique<SoundFile>(name_, first, count);
    }

  private:
    std::string name_;
    std::uint64_t first_;
    std::optional<std::uint64_t> left_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    float full_scale_ = 1.0f;
    std::vector<float> buffer_;
};

}  // namespace

std::unique_ptr<SampleSource> open_sound_file(const std::string& name) {
    if (auto pcm = open_pcm_data(name)) return pcm;
    return std::make_unique<SoundFile>(name, 0, std::nullopt);
}

}  // namespace tvx::signal
