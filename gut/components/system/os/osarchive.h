#pragma once

#include "system/qorlib/string.h"

#include <cstdint>

namespace Os {

namespace Log {
class Context;
}

// One tar archive file on disk, through libtar with zlib underneath: always
// written gzip-compressed (GNU long names), read compressed or plain. Write
// with Create, Add and Close; read with Open, then ExtractNext until it
// answers false (or Extract of one name), then Close.
//
// Names are narrowed one byte per character. Extraction takes only plain
// files and directories whose names stay below the target directory: an
// absolute name, a ".." component, a link, a device or a FIFO is refused and
// logged, and its data skipped, so that reading can go on after it. Nothing
// is written through a link, and neither set-id bits nor the archive's
// ownership are restored.
class Archive {
public:
    Archive() = default;
    explicit Archive(qor::string<wchar_t> const& name);
    virtual ~Archive();
    // A copy would share the open handle.
    Archive(Archive const&) = delete;
    Archive& operator=(Archive const&) = delete;

    qor::string<wchar_t> GetName() const { return m_name; }
    // An open archive stays as it is.
    void SetName(qor::string<wchar_t> const& name) { m_name = name; }

    // Create truncates or makes the file for writing; Open opens it for
    // reading. Both close any open handle first.
    bool Create();
    bool Open();
    // Appends the file or the tree at directory/name under the entry name.
    bool Add(wchar_t const* directory, wchar_t const* name);
    // Searches forward from the current position for the entry and extracts
    // it to directory/name.
    bool Extract(wchar_t const* directory, wchar_t const* name);
    // Extracts the next entry below the directory. At the end `name` is left
    // as it was; after a failed or refused entry it is empty.
    bool ExtractNext(wchar_t const* directory, qor::string<wchar_t>& name);
    // Size of the archive file and the position in it, in file bytes (so
    // compressed bytes for a compressed archive): the reading progress.
    std::uint64_t GetSize() const;
    std::uint64_t GetOffset() const;
    // Writes the end marker when writing, then closes; nothing when closed.
    // False when the marker or the compressed stream's end could not be
    // written: the archive on disk is then not whole.
    bool Close();

private:
    bool CheckHandle() const;
    bool ExtractEntry(char const* target);

    qor::string<wchar_t> m_name;
    // libtar's TAR, an unnamed struct that cannot be declared ahead.
    void* m_handle = nullptr;
};

// The "Archive" context under "Os".
Log::Context const& ArchiveLogContext();

} // namespace Os
