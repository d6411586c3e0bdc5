#pragma once

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/string.h"

#include <cstddef>
#include <functional>

namespace Os {
class HeldFile;
}

namespace Comm {

class Database;

// One object in one file, in binary (".z3") or UTF-16 XML text (".xml")
// form: the archive header, the object's sequence number, then the object
// type-coded over Comm::Object. Stored names end in ".%", which becomes the
// form's extension on disk. The handle only carries the values that callers
// pass to the static operations.
//
// A write never leaves a torn file where a reader looks: the object goes to
// a hidden temporary beside the file, forced to the device, and a rename
// puts it in place, with the directory forced after it.
class ObjectFile {
public:
    static constexpr unsigned int CurrentFileVersion = 18;

    ObjectFile(qor::string<wchar_t> const& path, Database const& database, bool text);
    explicit ObjectFile(qor::string<wchar_t> const& path);
    virtual ~ObjectFile() = default;

    qor::string<wchar_t> const& GetPath() const { return m_path; }
    Database const* GetDatabase() const { return m_database; }
    unsigned int GetFileVersion() const { return m_fileVersion; }
    bool IsText() const { return m_text; }
    archive_id GetArchiveId() const { return m_archiveId; }
    bool GetBadSkip() const { return m_badSkip; }

    static unsigned int GetCurrentFileVersion() { return CurrentFileVersion; }
    // The name on disk: every ".%" replaced by ".xml" or ".z3".
    static qor::string<wchar_t> ResolveFilePath(qor::string<wchar_t> const& path, bool text);
    // A regular file or a directory under the resolved name.
    static bool FileExists(qor::string<wchar_t> const& path, bool text);

    // The object stored at the path, or an empty reference after an Error
    // line (only a Debug line for a file that cannot be opened); throw_on
    // throws call_fail instead. The database and the archive id reach the
    // loading types as stream contexts 0 and 1. `badSkip` tells whether the
    // reader met a damaged block length.
    static ObjectRef<Object> ReadObject(qor::string<wchar_t> const& path, Database const* database, bool text,
                                        archive_id archiveId, exception_action action, bool& badSkip);
    // Data files are shared with the server's group; a file that holds a
    // secret is its owner's alone, from its first byte on.
    static constexpr unsigned int DataFileMode = 0660;
    static constexpr unsigned int PrivateFileMode = 0600;

    // When a write is on the device: before it returns, or at the next
    // FlushFileSystem, for a batch of writes that nothing counts on until
    // the whole batch is there (a backup's copy, which keeps version 0 until
    // it ends).
    enum class Flush {
        EachWrite,
        Later
    };
    // True once the file stands whole under its name. On a failure the old
    // file, if any, is left as it was and no temporary stays behind. A large
    // file that an EachWrite replaced gives its blocks back before the
    // return; given `replaced`, it is handed over there instead, its
    // replacement on the device, for a caller that must first drop locks
    // its readers wait for.
    [[nodiscard]] static bool WriteObject(ObjectRef<Object> const& object, qor::string<wchar_t> const& path,
                                          Database const* database, bool text, unsigned int archiveVersion,
                                          exception_action action, bool createDirectory,
                                          unsigned int mode = DataFileMode, Flush flush = Flush::EachWrite,
                                          Os::HeldFile* replaced = nullptr);
    // Forces every write to the file system that holds the directory onto
    // the device; false after an Error line.
    [[nodiscard]] static bool FlushFileSystem(qor::string<wchar_t> const& directory);

    // Puts a file of another form in place whole or not at all, as
    // WriteObject does: `fill` writes the hidden temporary beside the path
    // (given the temporary's path) and returns once its content is on the
    // device. Throws qor::exception on a failure, `fill`'s own included,
    // leaving the old file as it was. `replaced`, when given, takes a large
    // file it replaced, for its caller to release where no lock is held.
    static void ReplaceFile(qor::string<wchar_t> const& path,
                            std::function<void(qor::string<wchar_t> const&)> const& fill,
                            Os::HeldFile* replaced = nullptr);
    // The bytes as the file's whole content, replaced the same way; false
    // after an Error line.
    [[nodiscard]] static bool WriteBytes(qor::string<wchar_t> const& path, void const* data, std::size_t size);

    // Removes the file, which counts as done when there is none, and has
    // the removal reach the device; false after an Error line.
    [[nodiscard]] static bool RemoveFile(qor::string<wchar_t> const& path);
    // Puts a damaged file where nothing reads, writes or removes it: a hidden
    // name beside it, its name + ".damaged" with a "." before it unless it
    // has one, and ".1", ".2", ... after it once that is taken, so that no
    // earlier one is overwritten. `keep` leaves the file under its name and
    // puts a copy aside, none where one of the same bytes is there already.
    // The new name reaches the device; false after an Error line, with the
    // file as it was.
    [[nodiscard]] static bool MoveAside(qor::string<wchar_t> const& path, qor::string<wchar_t>& aside,
                                        bool keep = false);
    // Makes the directory and those missing above it, and has its name
    // reach the device: the directory that holds it is flushed, whoever
    // made it, and so is the one above each directory made here. False
    // after an Error line.
    [[nodiscard]] static bool MakeDirectory(qor::string<wchar_t> const& path);

    // Removes what writes cut short by a crash left in the directory and
    // below it: the hidden temporaries of WriteObject. The count removed.
    static unsigned int RemoveStaleTemporaries(qor::string<wchar_t> const& directory);
    // Whether a file name is one of WriteObject's temporaries.
    static bool IsTemporaryName(qor::string<wchar_t> const& name);

    // For callers that do not care about the bad-skip report.
    static bool Dummy;

private:
    qor::string<wchar_t> m_path;
    Database const* m_database = nullptr;
    unsigned int m_fileVersion = CurrentFileVersion;
    bool m_text = false;
    archive_id m_archiveId = 0xFFFFFFFF;
    bool m_badSkip = false;
};

// "Comm.ObjectFile".
Os::Log::Context const& ObjectFileLogContext();

} // namespace Comm
