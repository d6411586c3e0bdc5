/*
 * Reads and writes single objects as files, and supplies the crash-proof file operations
 * underneath. A write takes one path: TemporaryFile claims a hidden file beside the target, the
 * content goes into it and onto the device, then Commit renames it into place and flushes the
 * directory. Helpers report failures by throwing through FailWrite; most public operations catch
 * that, log it and return false, while ReplaceFile lets it through. Nothing here takes a lock, so
 * callers must keep their own order between writers and cleanup.
 */
#include "system/comm/store/comm_object_file.h"

#include "system/comm/object/comm_crash_point.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_log.h"
#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Comm {

// ReadObject writes through its `badSkip` reference, so callers that pass this one share it, and
// its value tells nothing about a particular read.
bool ObjectFile::Dummy = false;

namespace {

// Data directories are shared with the server's group, never with the world.
constexpr mode_t data_directory_mode = 0770;
// Hidden, so that nothing listing the directory takes one for an object file.
constexpr char temporary_marker[] = ".tmp-";
// Damaged files of one name that are kept side by side.
constexpr unsigned int damaged_name_limit = 1000;

// The length is passed along, so the conversion does not depend on finding a terminator.
QString ToQString(qor::string<wchar_t> const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(std::wstring const& text)
{
    return QString::fromStdWString(text).toStdString();
}

std::string ToUtf8(qor::string<wchar_t> const& text)
{
    return ToQString(text).toStdString();
}

// Built from a terminated string, so text after an embedded null character would not come across;
// file paths hold none.
qor::string<wchar_t> FromQString(QString const& text)
{
    std::wstring const wide = text.toStdWString();
    return qor::string<wchar_t>(wide.c_str());
}

// Closes the descriptor without losing an earlier failure: close's own errno counts only when
// `error` is 0. Callers work out `error` in the argument, which is evaluated before the call, so
// errno is read before close can change it.
int CloseKeepingFileError(int fd, int error)
{
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Every byte, or errno's value.
int WriteAll(int fd, void const* data, std::size_t size)
{
    // With a size of 0 the loop never runs and `data` is not touched, so an empty content
    // succeeds.
    auto const* bytes = static_cast<char const*>(data);
    for (std::size_t done = 0; done < size;) {
        // write may take fewer bytes than asked. Of 10 bytes, a first call that takes 4 leaves
        // `done` at 4, and the next offers the remaining 6 from there. A result of 0 becomes EIO,
        // as retrying it could loop forever; EINTR alone is tried again.
        ssize_t const n = ::write(fd, bytes + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Throws qor::runtime, which the catch blocks for qor::exception below turn into a log line. An
// `error` of 0 means that there is no errno value to explain, and the text stands alone.
[[noreturn]] void FailWrite(std::string const& what, int error)
{
    std::string text = what;
    if (error)
        text += std::string(": ") + std::strerror(error);
    throw qor::runtime(QString::fromStdString(text).toStdWString());
}

// A change of the directory's names survives a crash only once the
// directory is on the device.
void FlushDirectory(std::string const& directory)
{
    // fsync needs a descriptor, and a directory can be opened for reading only; O_DIRECTORY
    // refuses a path that names something else.
    int const fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        FailWrite("cannot open the directory " + directory, errno);
    int const error = CloseKeepingFileError(fd, ::fsync(fd) == 0 ? 0 : errno);
    if (error)
        FailWrite("cannot flush the directory " + directory, error);
}

// Purely textual: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". A trailing slash would
// make "/a/" give "/a", so callers pass a path without one.
std::string ParentDirectory(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The hidden file beside the target that a write fills, claimed exclusively
// so that two writers never share one; removed unless it was renamed into place.
class TemporaryFile {
public:
    // The temporary must be in the target's own directory, because rename cannot cross file
    // systems. For "/d/x.z3" the template is "/d/.x.z3.tmp-XXXXXX", and mkostemp overwrites the
    // six X's in m_path itself. The descriptor is closed again at once; whoever fills the file
    // opens it by WidePath.
    explicit TemporaryFile(QString const& target, mode_t mode = ObjectFile::DataFileMode)
    {
        QFileInfo const info(target);
        QByteArray const directory = QFile::encodeName(info.path());
        m_target = QFile::encodeName(target).toStdString();
        m_directory = directory.toStdString();
        m_path = m_directory + "/." + QFile::encodeName(info.fileName()).toStdString() + temporary_marker + "XXXXXX";
        int const fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        if (fd < 0) {
            // Saved first, since the calls that follow may change errno.
            int const error = errno;
            m_path.clear();
            FailWrite("cannot create a temporary file beside " + m_target, error);
        }
        // mkostemp creates the file for its owner alone, and fchmod then sets exactly `mode`,
        // which the umask does not narrow. A private file is therefore never open to others, not
        // even for a moment.
        int const error = CloseKeepingFileError(fd, ::fchmod(fd, mode) == 0 ? 0 : errno);
        if (error)
            FailWrite("cannot set the mode of " + m_path, error);
    }
    // An empty m_path means that Commit has renamed the file. In any other case the write did not
    // finish, and its leftover goes.
    ~TemporaryFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    qor::string<wchar_t> WidePath() const { return FromQString(QFile::decodeName(m_path.c_str())); }

    // The rename survives a crash only once the directory is on the device.
    // A large file it replaces gives its blocks back only after that: a
    // crash before then finds it whole under its name, one after it leaves
    // a nameless file the file system reclaims. `handOver` takes that file
    // instead, for its caller to release.
    void Commit(ObjectFile::Flush flush = ObjectFile::Flush::EachWrite, Os::HeldFile* handOver = nullptr)
    {
        COMM_CRASH_POINT(TemporaryWritten);
        // Taken before the rename, because afterwards the old file has no name to be opened by.
        // With Flush::Later nothing is held, and `handOver` is left untouched.
        Os::HeldFile replaced = flush == ObjectFile::Flush::EachWrite ? Os::HeldFile(m_target.c_str()) : Os::HeldFile();
        if (::rename(m_path.c_str(), m_target.c_str()) != 0)
            FailWrite("cannot rename " + m_path + " to " + m_target, errno);
        // From here on the temporary's name is gone, and the destructor has nothing to remove.
        m_path.clear();
        if (flush == ObjectFile::Flush::Later)
            return;
        FlushDirectory(m_directory);
        if (handOver)
            *handOver = std::move(replaced);
        else
            replaced.Release();
    }

private:
    std::string m_target;
    std::string m_directory;
    std::string m_path;
};

// The number travels in the pointer's own value, since a stream context is a pointer. It must
// never be dereferenced; a reader converts it back.
void* ArchiveIdContext(archive_id id)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

// Writes what ReadFileContent reads, in the same order, so the two change together. In text the
// sequence number is an attribute cached before the object is saved, and the closing
// "comm_archive" element ends the content. In binary it is a fixed 32-bit word ahead of the
// object.
void WriteFileContent(xtti::xtti_file_ostream& stream, Object const& object, bool text)
{
    // A sequence number below FirstSequence is raised to it, so no file is written with a lower
    // one.
    sequence_num const sequence = std::max(object.GetSequence(), Object::FirstSequence);
    if (text) {
        stream.cache_attribute(L"sequence_num", unsigned(sequence));
        xtti::save_object_text(stream, &object, object.GetTypeCode_private(), Object::TypeCode);
        stream.save_element_end("comm_archive");
    } else {
        stream << std::uint32_t(sequence);
        xtti::save_object(stream, &object, object.GetTypeCode_private(), Object::TypeCode);
    }
}

// What follows the header, the sequence number and the object, in the
// form the file holds.
ObjectRef<Object> ReadFileContent(xtti::xtti_file_istream& stream, sequence_num& sequence)
{
    // The form comes from the stream, not from the caller's `text`, which only chose the file
    // name.
    if (!stream.text) {
        std::uint32_t word = 0;
        stream >> word;
        sequence = word;
        return ObjectRef<Object>(Object::LoadObject(stream));
    }
    stream.load_element_start();
    unsigned int number = 0;
    stream.find_attribute(L"sequence_num", number);
    sequence = number;
    stream.cache_tag();
    ObjectRef<Object> object(static_cast<Object*>(xtti::load_object_text(stream, Object::TypeCode)));
    stream.load_element_end("comm_archive");
    return object;
}

} // namespace

// A local static is built at the first call, after the parent context that CommLogContext returns,
// so the order in which source files are initialized does not matter.
Os::Log::Context const& ObjectFileLogContext()
{
    static Os::Log::Context const context("ObjectFile", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

// Only the database's address is kept, so the database must outlive any use of GetDatabase.
ObjectFile::ObjectFile(qor::string<wchar_t> const& path, Database const& database, bool text)
    : m_path(path), m_database(&database), m_text(text)
{}

// Leaves the header's defaults: no database, and the binary form.
ObjectFile::ObjectFile(qor::string<wchar_t> const& path) : m_path(path) {}

qor::string<wchar_t> ObjectFile::ResolveFilePath(qor::string<wchar_t> const& path, bool text)
{
    QString resolved = ToQString(path);
    resolved.replace(QStringLiteral(".%"), text ? QStringLiteral(".xml") : QStringLiteral(".z3"));
    return FromQString(resolved);
}

// Looks for one form only: an object stored as "x.%" in text is "x.xml" on disk, and asking with
// `text` false looks for "x.z3" instead.
bool ObjectFile::FileExists(qor::string<wchar_t> const& path, bool text)
{
    return Os::file_exists(ResolveFilePath(path, text).c_str(), true);
}

ObjectRef<Object> ObjectFile::ReadObject(qor::string<wchar_t> const& path, Database const* database, bool text,
                                         archive_id archiveId, exception_action action, bool& badSkip)
{
    Os::Log::Context const& context = ObjectFileLogContext();
    // Set before the first return, so the caller's variable is defined on the failing paths too.
    badSkip = false;
    if (path.empty()) {
        OS_LOG(context, Os::Log::Error, "Null file path");
        if (action == throw_on)
            throw call_fail(L"Null file path");
        return {};
    }
    qor::string<wchar_t> const name = ResolveFilePath(path, text);
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    try {
        xtti::xtti_file_istream stream;
        stream.open(name.c_str());
        if (database)
            stream.SetContext(0, database);
        // Set before ReadHeader and the object, whose loading may ask for it. Context 0 is set
        // only when there is a database.
        stream.SetContext(1, ArchiveIdContext(archiveId));
        if (!stream.is_open()) {
            std::string const message = "Object file " + ToUtf8(name) + " cannot be opened for reading";
            OS_LOG(context, Os::Log::Debug, message.c_str());
            if (action == throw_on)
                throw call_fail(QString::fromStdString(message).toStdWString().c_str());
            return {};
        }
        stream.ReadHeader();
        sequence_num sequence = 0;
        ObjectRef<Object> ref = ReadFileContent(stream, sequence);
        // A damaged block length does not fail the read by itself: an object can come back with
        // `badSkip` true, and the caller decides what to do with it.
        badSkip = stream.hasbadskip();
        // A file cut short reads its missing fields as zeros: no object.
        if (ref && !stream.text && !stream.igood())
            ref = ObjectRef<Object>();
        // Reached with an empty reference both when nothing was loaded and when the check above
        // dropped a truncated binary object.
        if (!ref) {
            std::string const message = "Null object read from file " + ToUtf8(name);
            OS_LOG(context, Os::Log::Error, message.c_str());
            if (action == throw_on)
                throw call_fail(QString::fromStdString(message).toStdWString().c_str());
            return {};
        }
        ref.CopyOnWrite();
        // The same lower limit as in WriteFileContent, applied again for a file that holds a
        // smaller number.
        ref->SetSequence(std::max(sequence, Object::FirstSequence));
        return ref;
    } catch (qor::exception const& e) {
        std::string const message = "Error reading file " + ToUtf8(name) + ": " + ToUtf8(e.gwhat());
        OS_LOG(context, Os::Log::Error, message.c_str());
        if (action == throw_on)
            throw call_fail(QString::fromStdString(message).toStdWString().c_str());
        return {};
    }
}

bool ObjectFile::WriteObject(ObjectRef<Object> const& object, qor::string<wchar_t> const& path,
                             Database const* database, bool text, unsigned int archiveVersion, exception_action action,
                             bool createDirectory, unsigned int mode, Flush flush, Os::HeldFile* replaced)
{
    if (!object) {
        if (action == throw_on)
            throw call_fail(L"null object argument");
        return false;
    }
    if (path.empty()) {
        if (action == throw_on)
            throw call_fail(L"null path argument");
        return false;
    }
    qor::string<wchar_t> const name = ResolveFilePath(path, text);
    // The directory is looked for only when the temporary cannot be made:
    // most writes go to one that is there.
    QString const target = ToQString(name);
    // Declared outside both try blocks, so a temporary made by the first attempt is used in the
    // second block. On a failure it is destroyed at the return, which removes the hidden file.
    std::unique_ptr<TemporaryFile> made;
    try {
        made = std::make_unique<TemporaryFile>(target, static_cast<mode_t>(mode));
    } catch (qor::exception const&) {
        // Made again below, where a second failure is reported.
        QString const directory = ToQString(Os::get_pathname(path.c_str(), true));
        // Falls through to the second attempt even when no directory was to be made or it already
        // exists; that attempt then fails with the real reason and reports it.
        if (createDirectory && !directory.isEmpty() && !QFileInfo(directory).isDir() && !QDir().mkpath(directory)) {
            if (action == throw_on)
                throw call_fail((L"failed to create directory " + directory.toStdWString()).c_str());
            return false;
        }
    }
    try {
        if (!made)
            made = std::make_unique<TemporaryFile>(target, static_cast<mode_t>(mode));
        TemporaryFile& temporary = *made;
        {
            // The stream has a block of its own so that it is closed and gone before the rename.
            xtti::xtti_file_ostream stream;
            stream.open(temporary.WidePath().c_str(), text);
            stream.set_write_behind(flush == Flush::EachWrite);
            stream.m_version = static_cast<std::int32_t>(archiveVersion);
            if (database)
                stream.SetContext(0, database);
            stream.WriteHeader();
            WriteFileContent(stream, *object, text);
            // The data reaches the device before the name does.
            if (flush == Flush::EachWrite)
                stream.oflush();
            // Checked after the flush, so a device error that only shows there also stops the
            // rename.
            if (!stream.ogood()) {
                OS_LOG(ObjectFileLogContext(), Os::Log::Error, "failed to write to " << ToUtf8(name).c_str());
                throw qor::runtime(L"failed to write to " + std::wstring(name.c_str()));
            }
            // Closed by hand because a destructor could not report the failure, and a file that
            // did not close properly must not replace the old one.
            if (!stream.close())
                FailWrite("failed to close " + ToUtf8(name), 0);
        }
        temporary.Commit(flush, replaced);
        return true;
    } catch (qor::exception const& e) {
        OS_LOG(ObjectFileLogContext(), Os::Log::Error, ToUtf8(e.gwhat()).c_str());
        // Passes on the exception as it was caught, with the failing step's text; call_fail is
        // used only for bad arguments and a directory that could not be made.
        if (action == throw_on)
            throw;
        return false;
    }
}

bool ObjectFile::FlushFileSystem(qor::string<wchar_t> const& directory)
{
    std::string const name = QFile::encodeName(ToQString(directory)).toStdString();
    int const fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs takes any descriptor on the file system, so the directory's own serves. It covers the
    // names as well as the contents, which is what Flush::Later left undone in Commit.
    int const error = fd < 0 ? errno : CloseKeepingFileError(fd, ::syncfs(fd) == 0 ? 0 : errno);
    if (error == 0)
        return true;
    OS_LOG(ObjectFileLogContext(), Os::Log::Error,
           "cannot flush the file system of " << name.c_str() << ": " << std::strerror(error));
    return false;
}

// Has no catch of its own: when `fill` throws, the temporary's destructor removes the hidden file
// and the target is never touched. `fill` must write to the path it is given rather than rename
// another file over it, or the mode set on the temporary is lost.
void ObjectFile::ReplaceFile(qor::string<wchar_t> const& path,
                             std::function<void(qor::string<wchar_t> const&)> const& fill, Os::HeldFile* replaced)
{
    TemporaryFile temporary(ToQString(path));
    fill(temporary.WidePath());
    temporary.Commit(ObjectFile::Flush::EachWrite, replaced);
}

bool ObjectFile::WriteBytes(qor::string<wchar_t> const& path, void const* data, std::size_t size)
{
    try {
        ReplaceFile(path, [data, size](qor::string<wchar_t> const& temporary) {
            std::string const name = QFile::encodeName(ToQString(temporary)).toStdString();
            // No O_CREAT: TemporaryFile has already made the file with its mode, and a missing one
            // is an error.
            int const fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0)
                FailWrite("cannot open " + name, errno);
            int error = WriteAll(fd, data, size);
            // Must come before ReplaceFile's rename; otherwise a crash could leave the new name on
            // a file whose bytes never arrived.
            if (error == 0 && ::fsync(fd) != 0)
                error = errno;
            error = CloseKeepingFileError(fd, error);
            if (error)
                FailWrite("cannot write " + name, error);
        });
        return true;
    } catch (qor::exception const& e) {
        OS_LOG(ObjectFileLogContext(), Os::Log::Error, ToUtf8(e.gwhat()).c_str());
        return false;
    }
}

bool ObjectFile::RemoveFile(qor::string<wchar_t> const& path)
{
    QString const name = ToQString(path);
    try {
        if (::unlink(QFile::encodeName(name).constData()) != 0 && errno != ENOENT)
            FailWrite("cannot remove " + name.toStdString(), errno);
        // Flushed even when the file was already gone, so a removal made earlier but not yet on
        // the device is made lasting too.
        FlushDirectory(QFile::encodeName(QFileInfo(name).path()).toStdString());
        return true;
    } catch (qor::exception const& e) {
        OS_LOG(ObjectFileLogContext(), Os::Log::Error, ToUtf8(e.gwhat()).c_str());
        return false;
    }
}

bool ObjectFile::MoveAside(qor::string<wchar_t> const& path, qor::string<wchar_t>& aside, bool keep)
{
    QFileInfo const info(ToQString(path));
    std::string const from = QFile::encodeName(info.filePath()).toStdString();
    std::string const directory = QFile::encodeName(info.path()).toStdString();
    std::string const name = QFile::encodeName(info.fileName()).toStdString();
    // "/d/x.z3" gives "/d/.x.z3.damaged", while "/d/.x" gives "/d/.x.damaged" with no second dot.
    // None of these matches IsTemporaryName, so RemoveStaleTemporaries leaves them alone.
    std::string const base = directory + (name.starts_with('.') ? "/" : "/.") + name + ".damaged";
    try {
        // A copy, not a second name: whatever later writes the file in place
        // leaves the copy as it was.
        QByteArray content;
        // Read once before the search, so the comparison with earlier copies and the new copy use
        // the same bytes.
        if (keep) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                FailWrite("cannot read " + from, 0);
            content = file.readAll();
        }
        // Tries the plain name, then ".1" up to ".999"; when these 1000 are taken, the call fails
        // rather than overwrite one.
        for (unsigned int n = 0; n < damaged_name_limit; ++n) {
            std::string const to = n == 0 ? base : base + "." + std::to_string(n);
            if (keep) {
                // O_EXCL makes the test for a free name and its claim one step. Only EEXIST leads
                // on to the next name; another error would recur for each of them.
                int const fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, DataFileMode);
                if (fd < 0 && errno != EEXIST)
                    FailWrite("cannot make " + to, errno);
                if (fd < 0) {
                    // The same bytes kept at an earlier start are not kept again.
                    QFile taken(QFile::decodeName(to.c_str()));
                    // A name held by different bytes, or one that cannot be read, is passed over.
                    // If ".damaged" differs and ".damaged.1" matches, `aside` becomes the latter
                    // and nothing is written.
                    if (taken.open(QIODevice::ReadOnly) && taken.readAll() == content) {
                        aside = FromQString(taken.fileName());
                        return true;
                    }
                    continue;
                }
                int error = WriteAll(fd, content.constData(), static_cast<std::size_t>(content.size()));
                if (error == 0 && ::fsync(fd) != 0)
                    error = errno;
                // A copy that is not whole is removed, so that it does not take up a name or pass
                // for the damaged content.
                if (int const closed = CloseKeepingFileError(fd, error); closed != 0) {
                    ::unlink(to.c_str());
                    FailWrite("cannot write " + to, closed);
                }
            } else if (::link(from.c_str(), to.c_str()) != 0) {
                // link refuses a name that is taken, which keeps every earlier one.
                if (errno == EEXIST)
                    continue;
                FailWrite("cannot move " + from + " aside to " + to, errno);
            } else if (::unlink(from.c_str()) != 0) {
                FailWrite("cannot remove " + from + " after its move to " + to, errno);
            }
            // One flush covers both the new name and, in a move, the removal of the old one, as
            // they are in the same directory.
            FlushDirectory(directory);
            aside = FromQString(QFile::decodeName(to.c_str()));
            return true;
        }
        FailWrite("no free name to move " + from + " aside to", 0);
    } catch (qor::exception const& e) {
        OS_LOG(ObjectFileLogContext(), Os::Log::Error, ToUtf8(e.gwhat()).c_str());
        return false;
    }
}

bool ObjectFile::MakeDirectory(qor::string<wchar_t> const& path)
{
    // cleanPath drops doubled and trailing slashes, which the search for levels and
    // ParentDirectory rely on.
    std::string const name = QFile::encodeName(QDir::cleanPath(ToQString(path))).toStdString();
    try {
        // Goes down one level at a time: "/a/b/c" tries "/a", then "/a/b", then the whole path,
        // where find gives npos and the loop ends. Searching from slash + 1 skips the leading
        // slash, so no empty level is tried.
        for (std::size_t slash = 0; slash != std::string::npos;) {
            slash = name.find('/', slash + 1);
            std::string const level = name.substr(0, slash);
            if (::mkdir(level.c_str(), data_directory_mode) == 0) {
                // The last level is left to the flush after the loop, which also covers a
                // directory that was there already.
                if (slash != std::string::npos)
                    FlushDirectory(ParentDirectory(level));
                continue;
            }
            int const error = errno;
            // EEXIST alone is not enough, because a plain file may have the name.
            if (error != EEXIST || !Os::is_directory(level.c_str()))
                FailWrite("cannot make the directory " + level, error);
        }
        FlushDirectory(ParentDirectory(name));
        return true;
    } catch (qor::exception const& e) {
        OS_LOG(ObjectFileLogContext(), Os::Log::Error, ToUtf8(e.gwhat()).c_str());
        return false;
    }
}

bool ObjectFile::IsTemporaryName(qor::string<wchar_t> const& name)
{
    // Follows the names that TemporaryFile builds: ".x.z3.tmp-Ab12Cd" matches, "x.z3.tmp-Ab12Cd"
    // does not. A change to temporary_marker or to the number of X's there must be made here as
    // well.
    static QRegularExpression const pattern(QStringLiteral("^\\..+\\.tmp-[A-Za-z0-9]{6}$"));
    return pattern.match(ToQString(name)).hasMatch();
}

// Goes by name alone, with no look at age or owner, so it must run while no write is under way in
// or below the directory: a live temporary would be removed too, and its rename would then fail.
unsigned int ObjectFile::RemoveStaleTemporaries(qor::string<wchar_t> const& directory)
{
    unsigned int removed = 0;
    // Hidden must be asked for, since the temporaries start with a dot and would otherwise not be
    // listed.
    QDirIterator files(ToQString(directory), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QString const file = files.next();
        if (!IsTemporaryName(FromQString(files.fileName())))
            continue;
        // A file that cannot be removed is left out of the count and does not stop the search.
        if (QFile::remove(file)) {
            ++removed;
            OS_LOG(ObjectFileLogContext(), Os::Log::Information,
                   "Removed the unfinished write " << file.toStdString().c_str());
        }
    }
    return removed;
}

} // namespace Comm
