// A .sigmf archive, as the SigMF tools write it: a tar holding one or more recordings, each
// a .sigmf-meta and its .sigmf-data. Read through libarchive; the data is then read where
// it lies in the archive, as a file of its own, so that it can be read in pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvx::signal {

struct ArchivedFile {
    std::string path;                     // inside the archive
    std::optional<std::uint64_t> offset;  // of its first byte in the archive, where found
    std::uint64_t size = 0;
};

struct ArchivedRecording {
    std::string name;                 // the meta's name without its ending, as --recording names it
    std::string meta_path;            // inside the archive
    std::string meta;                 // its text
    std::vector<ArchivedFile> files;  // all the archive holds, for its data
    std::vector<std::string> names;   // of every recording the archive holds, in its order
};

// The recording named (the first in the archive where name is empty). Throws BadInput:
// not a tar, compressed, no meta, no such recording.
ArchivedRecording find_archived(const std::string& archive, const std::string& name);

// "r1, r2"
std::string names_text(const std::vector<std::string>& names);

}  // namespace tvx::signal
