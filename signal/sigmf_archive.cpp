#include "signal/sigmf_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "signal/byte_source.h"
#include "signal/samples.h"

namespace tvx::signal {

namespace {

constexpr const char* meta_ending = ".sigmf-meta";
constexpr std::size_t largest_meta = 16u << 20;
// A tar's blocks; a member's data begins on one, after its header and any extended ones.
constexpr std::uint64_t tar_block = 512;
constexpr std::uint64_t most_header_blocks = 64;
constexpr std::size_t compared = 4096;

bool ends_with(const std::string& s, const char* end) {
    const std::size_t n = std::strlen(end);
    return s.size() > n && s.compare(s.size() - n, n, end) == 0;
}

struct Member : ArchivedFile {
    std::string text;  // a meta member's
};

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Where the member's first bytes stand in the archive: on a block after its header.
std::optional<std::uint64_t> data_offset(const ByteSource& file, std::uint64_t header,
                                         const std::string& first) {
    std::string at(first.size(), '\0');
    for (std::uint64_t k = 1; k <= most_header_blocks; ++k) {
        const std::uint64_t offset = header + k * tar_block;
        if (file.read_at(offset, at.data(), at.size()) != at.size()) return std::nullopt;
        if (at == first) return offset;
    }
    return std::nullopt;
}

std::vector<Member> members_of(const std::string& path) {
    const Archive a(archive_read_new(), archive_read_free);
    archive_read_support_format_all(a.get());
    archive_read_support_filter_all(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 65536) != ARCHIVE_OK)
        throw BadInput(std::string("is not an archive this program can read (") +
                       archive_error_string(a.get()) + ")");
    const auto file = ByteSource::open(path);
    std::vector<Member> members;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_NONE)
            throw BadInput(
                "is a compressed archive: unpack it (tar xf) and name the .sigmf-meta it holds");
        if ((archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR)
            throw BadInput("is not a tar archive, as a .sigmf archive is");
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        Member m;
        m.path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        m.size = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
        const la_int64_t header = archive_read_header_position(a.get());
        if (ends_with(m.path, meta_ending)) {
            if (m.size > largest_meta)
                throw BadInput(m.path + " in it is too large for a SigMF meta file");
            m.text.resize(static_cast<std::size_t>(m.size));
            if (archive_read_data(a.get(), m.text.data(), m.text.size()) !=
                static_cast<la_ssize_t>(m.text.size()))
                throw BadInput("cannot read " + m.path +
                               " in it: " + archive_error_string(a.get()));
        } else if (m.size > 0) {
            std::string first(static_cast<std::size_t>(std::min<std::uint64_t>(compared, m.size)),
                              '\0');
            if (archive_read_data(a.get(), first.data(), first.size()) !=
                static_cast<la_ssize_t>(first.size()))
                throw BadInput("cannot read " + m.path + " in it");
            m.offset = data_offset(*file, static_cast<std::uint64_t>(header), first);
        }
        members.push_back(std::move(m));
    }
    if (status != ARCHIVE_EOF)
        throw BadInput(std::string("is not an archive this program can read (") +
                       archive_error_string(a.get()) + ")");
    return members;
}

std::string name_of(const std::string& meta_path) {
    const std::size_t slash = meta_path.rfind('/');
    const std::string file = slash == std::string::npos ? meta_path : meta_path.substr(slash + 1);
    return file.substr(0, file.size() - std::strlen(meta_ending));
}

}  // namespace

std::string names_text(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

ArchivedRecording find_archived(const std::string& archive, const std::string& name) {
    const std::vector<Member> members = members_of(archive);
    const Member* meta = nullptr;
    ArchivedRecording r;
    for (const Member& m : members) {
        if (!ends_with(m.path, meta_ending)) continue;
        r.names.push_back(name_of(m.path));
        if (!meta && (name.empty() || name_of(m.path) == name)) meta = &m;
    }
    if (r.names.empty()) throw BadInput("holds no SigMF recording: no .sigmf-meta in it");
    if (!meta)
        throw BadInput("holds no recording '" + name.substr(0, 80) + "'; it holds " +
                       names_text(r.names));
    r.name = name_of(meta->path);
    r.meta_path = meta->path;
    r.meta = meta->text;
    for (const Member& m : members) r.files.push_back(m);
    return r;
}

}  // namespace tvx::signal
