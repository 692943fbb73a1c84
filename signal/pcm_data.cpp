#include "signal/pcm_data.h"

#include <sndfile.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "signal/byte_source.h"
#include "signal/raw_reader.h"
#include "signal/wav_auxi.h"

namespace tvx::signal {

namespace {

using Type = Layout::Type;

// The little-endian containers whose data chunk holds the frames one after the other.
std::optional<Layout> layout_of(const SF_INFO& sf) {
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const int endian = sf.format & SF_FORMAT_ENDMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 &&
        major != SF_FORMAT_W64)
        return std::nullopt;
    if (endian != SF_ENDIAN_FILE && endian != SF_ENDIAN_LITTLE) return std::nullopt;
    if (sf.channels != 1 && sf.channels != 2) return std::nullopt;
    Layout l;
    l.complex = sf.channels == 2;
    switch (sf.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            l.type = Type::i16;
            return l;
        case SF_FORMAT_PCM_32:
            l.type = Type::i32;
            return l;
        case SF_FORMAT_FLOAT:
            l.type = Type::f32;
            return l;
        case SF_FORMAT_DOUBLE:
            l.type = Type::f64;
            return l;
        default:  // 8-bit WAV is offset by 128, not 127.5; 24-bit and the rest libsndfile reads
            return std::nullopt;
    }
}

// The first frames as libsndfile reads them and as the raw decoder reads the bytes at the
// offset: the same to the last bit, or the offset is not where the samples are.
bool same_start(SNDFILE* file, const ByteSource& bytes, const Layout& layout, std::uint64_t offset,
                std::uint64_t frames) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, 4096));
    const std::size_t channels = layout.complex ? 2 : 1;
    std::vector<float> theirs(n * channels);
    if (sf_readf_float(file, theirs.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n))
        return false;
    std::vector<unsigned char> raw(n * layout.sample_bytes());
    if (bytes.read_at(offset, raw.data(), raw.size()) != raw.size()) return false;
    std::vector<Sample> ours(n);
    Seen seen;
    try {
        decode(layout, raw.data(), n, ours.data(), 0, seen);
    } catch (const BadInput&) {
        return false;  // libsndfile's reader names the sample
    }
    for (std::size_t i = 0; i < n; ++i)
        if (ours[i].real() != theirs[i * channels] ||
            ours[i].imag() != (channels == 2 ? theirs[i * 2 + 1] : 0.0f))
            return false;
    return true;
}

}  // namespace

std::unique_ptr<SampleSource> open_pcm_data(const std::string& name,
                                            std::optional<DataFrames> told) {
    if (name == "-") return nullptr;
    std::shared_ptr<ByteSource> bytes;
    try {
        bytes = ByteSource::open(name);
    } catch (const BadInput&) {
        return nullptr;
    }
    if (!bytes->seekable()) return nullptr;
    SF_INFO sf{};
    SNDFILE* file = sf_open_fd(bytes->fd(), SFM_READ, &sf, SF_FALSE);
    if (!file) return nullptr;
    const std::optional<Layout> layout = layout_of(sf);
    std::optional<std::uint64_t> offset;
    const bool theirs = sf.frames > 0 && sf.frames < SF_COUNT_MAX;
    const bool known = sf.samplerate > 0 && (theirs || (told && told->frames > 0));
    const auto frames = told ? told->frames : static_cast<std::uint64_t>(theirs ? sf.frames : 0);
    // Seeking to the first frame leaves the descriptor at the data chunk's first byte.
    if (layout && known && sf_seek(file, 0, SEEK_SET) == 0) {
        const off_t at = ::lseek(bytes->fd(), 0, SEEK_CUR);
        const auto first = static_cast<std::uint64_t>(at);
        if (at > 0 && first <= bytes->size() && (!told || told->first == first) &&
            frames <= (bytes->size() - first) / layout->sample_bytes())
            offset = first;
    }
    // As many frames as libsndfile reads, which for a size of 0 is none: the offset is
    // then the one the header's chunks lead to.
    const std::uint64_t checked =
        theirs ? std::min(frames, static_cast<std::uint64_t>(sf.frames)) : 0;
    if (offset && checked > 0 && !same_start(file, *bytes, *layout, *offset, checked))
        offset.reset();
    const std::optional<double> centre_hz = auxi_centre_hz(file);
    sf_close(file);
    if (!offset || ::lseek(bytes->fd(), 0, SEEK_SET) != 0) return nullptr;
    SourceInfo info;
    info.format = "wav";
    info.rate = sf.samplerate;
    info.centre_hz = centre_hz;
    return std::make_unique<RawReader>(bytes, *layout, info, *offset, frames);
}

}  // namespace tvx::signal
