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
    // What ExtractNext found.
    enum class Next {
        Entry,
        // The tar end marker, and past it a compressed stream that ended with
        // its checked trailer: only then was the archive read whole.
        End,
        // A damaged or cut stream, or an entry refused or not written.
        Failed,
    };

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
    // As Create, but the file must not exist yet, so that a name claimed as
    // a temporary one is never another's file taken over.
    bool CreateNew();
    bool Open();
    // Appends the file or the tree at directory/name under the entry name.
    bool Add(wchar_t const* directory, wchar_t const* name);
    // Searches forward from the current position for the entry and extracts
    // it to directory/name.
    bool Extract(wchar_t const* directory, wchar_t const* name);
    // Extracts the next entry below the directory and gives its name. At the
    // end `name` is left as it was; after a failure it is empty. After a
    // refused entry reading may go on; after a damaged stream every further
    // call fails.
    Next ExtractNext(wchar_t const* directory, qor::string<wchar_t>& name);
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
    bool CreateFile(int flags);
    bool ExtractEntry(char const* target);

    qor::string<wchar_t> m_name;
    // libtar's TAR, an unnamed struct that cannot be declared ahead.
    void* m_handle = nullptr;
};

// The "Archive" context under "Os".
Log::Context const& ArchiveLogContext();

} // namespace Os
