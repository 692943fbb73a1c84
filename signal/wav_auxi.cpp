#include "signal/wav_auxi.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tvx::signal {

std::optional<double> auxi_centre_hz(SNDFILE* file) {
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, "auxi", 4);
    wanted.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    if (!chunk) return std::nullopt;
    SF_CHUNK_INFO found{};
    if (sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR || found.datalen < 36)
        return std::nullopt;
    std::vector<unsigned char> bytes(found.datalen);
    found.data = bytes.data();
    if (sf_get_chunk_data(chunk, &found) != SF_ERR_NO_ERROR) return std::nullopt;
    const std::uint32_t hz =
        static_cast<std::uint32_t>(bytes[32]) | static_cast<std::uint32_t>(bytes[33]) << 8 |
        static_cast<std::uint32_t>(bytes[34]) << 16 | static_cast<std::uint32_t>(bytes[35]) << 24;
    if (hz == 0) return std::nullopt;
    return hz;
}

}  // namespace tvx::signal
