/*
 * Writes and reads one section format in two carriers: a file with an archive header, put in place
 * through a temporary, and plain bytes that may have id pairs after the sections. Both go through
 * WriteSections and ReadSections, which hold the framing. The carrier first sets the stream's
 * version, or reads the header, and sets the database as context 0. Read and Decode turn a
 * qor::exception into false, while the writing side lets it out. A read that fails may already
 * have filled part of the caller's maps, so these count only after true.
 */
#include "system/comm/store/comm_commit_journal.h"

#include "system/comm/store/comm_object_file.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/memory_stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"

#include <cstdint>

namespace Comm {

namespace {

// Closes both a list of changes and the list of arrays, told apart by where it stands. No array id
// or archive id may have this value, as it would be read as an end.
constexpr std::uint32_t end_of_section = 0xFFFFFFFF;

// Packs the number itself into the pointer a context slot takes. It points at nothing and must not
// be dereferenced.
void const* ArchiveIdContext(archive_id id)
{
    return reinterpret_cast<void const*>(static_cast<std::uintptr_t>(id));
}

// An array without an entry is written as 0, and ReadSections makes no entry for 0, so it comes
// back absent.
std::uint32_t VersionOf(CommitJournal::Versions const& versions, std::uint32_t array)
{
    auto const found = versions.find(array);
    return found == versions.end() ? 0 : found->second;
}

} // namespace

// Array 17 at version 5 with object 1001 removed becomes 17, 5, 1001, the deleted marker and two
// end values. No changes at all become a single end value.
void CommitJournal::WriteSections(qor::ostream& stream, Changes const& changes, Versions const& versions)
{
    // Stands in for a reference that tests false, as the deleted marker is the one form without an
    // object that ReadSections accepts.
    ObjectRef<Object> removal;
    removal.SetDeleted();
    for (auto const& [array, objects] : changes) {
        stream << std::uint32_t(array) << VersionOf(versions, array);
        for (auto const& [archiveId, ref] : objects)
            stream << std::uint32_t(archiveId) << (ref ? ref : removal);
        stream << end_of_section;
    }
    stream << end_of_section;
}

// Succeeds only on an end value where an array id is due. The stream is checked after each number
// and before its use, so a cut form fails instead of passing as an array 0.
bool CommitJournal::ReadSections(qor::istream& stream, Changes& changes, Versions& versions)
{
    for (;;) {
        std::uint32_t array = 0;
        stream >> array;
        if (!stream.igood())
            return false;
        if (array == end_of_section)
            return true;
        std::uint32_t version = 0;
        stream >> version;
        if (!stream.igood())
            return false;
        if (version != 0)
            versions[array] = version;
        // Makes the entry even when the section holds no changes, so an empty array survives the
        // round trip.
        auto& own = changes[array];
        for (;;) {
            std::uint32_t archiveId = 0;
            stream >> archiveId;
            if (!stream.igood())
                return false;
            if (archiveId == end_of_section)
                break;
            // Gives the code that reads the reference the archive id it belongs to, for this one
            // reference.
            stream.SetContext(1, ArchiveIdContext(archiveId));
            ObjectRef<Object> ref;
            bool const read = ReadReference(stream, ref);
            stream.ClearContext(1);
            // The writer puts an object or the deleted marker in every
            // change; anything else would have recovery delete the file.
            if (!read || (!ref && !ref.IsDeleted()))
                return false;
            own[archiveId] = ref;
        }
    }
}

void CommitJournal::Write(qor::gstring const& path, Database const& database, Changes const& changes,
                          Versions const& versions)
{
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    // The work is done on the temporary's path, and an exception is how the callback tells
    // ReplaceFile that it failed.
    ObjectFile::ReplaceFile(path, [&](qor::gstring const& temporary) {
        xtti::xtti_file_ostream stream;
        stream.open(temporary.c_str(), false);
        stream.m_version = static_cast<std::int32_t>(ObjectFile::GetCurrentFileVersion());
        stream.SetContext(0, &database);
        stream.WriteHeader();
        WriteSections(stream, changes, versions);
        // Flushed before the check, so that an error in writing the buffered bytes is seen. A
        // close that fails counts as well.
        stream.oflush();
        if (!stream.ogood() || !stream.close())
            throw qor::runtime(L"the journal could not be written");
    });
}

bool CommitJournal::Read(qor::gstring const& path, Database const& database, Changes& changes, Versions* versions)
{
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    Versions ignored;
    try {
        xtti::xtti_file_istream stream;
        stream.open(path.c_str());
        if (!stream.is_open() || stream.text)
            return false;
        stream.SetContext(0, &database);
        stream.ReadHeader();
        return ReadSections(stream, changes, versions ? *versions : ignored);
    } catch (qor::exception const&) {
        return false;
    }
}

void CommitJournal::WriteBody(qor::ostream& stream, Database const& database, Changes const& changes,
                              Versions const& versions, SchemaArchiveIdMap const& ids)
{
    // No header goes with these bytes, so the version is set by hand, and Decode has to set the
    // same one.
    stream.m_version = static_cast<std::int32_t>(ObjectFile::GetCurrentFileVersion());
    stream.SetContext(0, &database);
    WriteSections(stream, changes, versions);
    // An empty map leaves no trace. Decode tells the two cases apart by whether bytes remain after
    // the sections.
    if (!ids.empty())
        stream << ids;
}

std::vector<unsigned char> CommitJournal::Encode(Database const& database, Changes const& changes,
                                                 Versions const& versions, SchemaArchiveIdMap const& ids)
{
    qor::memory_buffer buffer;
    qor::memory_stream stream(buffer);
    try {
        WriteBody(stream, database, changes, versions, ids);
    } catch (...) {
        // The buffer's memory is released by hand on both ways out of this function.
        delete[] buffer.m_data;
        throw;
    }
    std::span<unsigned char const> const written = stream.written();
    // Copied before the release, as the span looks into the buffer.
    std::vector<unsigned char> bytes(written.begin(), written.end());
    delete[] buffer.m_data;
    return bytes;
}

bool CommitJournal::Decode(std::span<unsigned char const> bytes, Database const& database, Changes& changes,
                           Versions& versions, SchemaArchiveIdMap* ids)
{
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    qor::memory_buffer buffer;
    // The buffer borrows the caller's bytes, so nothing is released here. The cast serves the
    // buffer's type; the stream is used for reading alone.
    buffer.m_data = const_cast<unsigned char*>(bytes.data());
    buffer.m_size = static_cast<unsigned>(bytes.size());
    buffer.m_capacity = static_cast<unsigned>(bytes.size());
    buffer.m_pos = 0;
    qor::memory_stream stream(buffer);
    qor::istream& in = stream;
    in.m_version = static_cast<std::int32_t>(ObjectFile::GetCurrentFileVersion());
    in.SetContext(0, &database);
    try {
        if (!ReadSections(in, changes, versions))
            return false;
        if (buffer.m_pos == buffer.m_size)
            return true;
        // Read into a local map first, so that ids is touched only once the map is whole and no
        // byte is left over. Its pairs then go over those already in ids.
        SchemaArchiveIdMap read;
        in >> read;
        if (!in.igood() || buffer.m_pos != buffer.m_size)
            return false;
        if (ids)
            for (auto& [schema, pairs] : read)
                for (auto const& [objectId, archiveId] : pairs)
                    (*ids)[schema][objectId] = archiveId;
        return true;
    } catch (qor::exception const&) {
        return false;
    }
}

} // namespace Comm
