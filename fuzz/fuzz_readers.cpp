// libFuzzer target: whatever bytes a recording holds, the readers give finite samples or
// say what is wrong; they never crash, hang or read out of bounds. The first byte picks
// the reader: a CSV trace, a SigMF meta file, raw samples in one of the layouts, or a
// .sigmf archive.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "signal/analyser.h"
#include "signal/byte_source.h"
#include "signal/csv_reader.h"
#include "signal/raw_reader.h"
#include "signal/sigmf_archive.h"
#include "signal/sigmf_reader.h"

namespace {

using namespace tvx::signal;

// The bytes as a file of their own, in memory: the readers take a descriptor.
std::shared_ptr<ByteSource> in_memory(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    struct Owned : ByteSource {
        explicit Owned(int f) : ByteSource(f), fd_(f) {}
        ~Owned() { ::close(fd_); }
        int fd_;
    };
    return std::make_shared<Owned>(fd);
}

void drain(SampleSource& source) {
    std::vector<Sample> block(4096);
    for (std::size_t n; (n = source.read(block.data(), block.size())) > 0;)
        for (std::size_t i = 0; i < n; ++i)
            if (!std::isfinite(block[i].real()) || !std::isfinite(block[i].imag())) std::abort();
}

constexpr const char* datatypes[] = {"cu8",     "ci8",     "ci16_le", "ci16_be", "cf32_le",
                                     "cf32_be", "ri16_le", "rf32_le", "cu16_be", "cf64_le"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    ++data;
    --size;
    try {
        switch (pick % 4) {
            case 0: {
                const TraceKind asked = static_cast<TraceKind>((pick / 3) % 3);
                CsvFile csv(in_memory(data, size), asked);
                if (csv.kind() == TraceKind::scope) {
                    drain(*csv.scope());
                } else if (csv.kind() == TraceKind::spectrum) {
                    analyse_trace(csv.spectrum(), std::nullopt);
                }
                break;
            }
            case 1: {
                const SigmfMeta meta =
                    parse_sigmf_meta(std::string(reinterpret_cast<const char*>(data), size));
                (void)sigmf_layout(meta.datatype);
                break;
            }
            case 3: {
                // A .sigmf archive: libarchive reads it by its name.
                const auto bytes = in_memory(data, size);
                const ArchivedRecording a =
                    find_archived("/proc/self/fd/" + std::to_string(bytes->fd()), "");
                (void)parse_sigmf_meta(a.meta);
                break;
            }
            default: {
                const auto layout = sigmf_layout(datatypes[(pick / 3) % std::size(datatypes)]);
                if (!layout) std::abort();
                SourceInfo info;
                info.rate = 1e6;
                RawReader reader(in_memory(data, size), *layout, info);
                drain(reader);
                break;
            }
        }
    } catch (const BadInput&) {
        // What is wrong is said; that is all a bad recording may do.
    }
    return 0;
}
