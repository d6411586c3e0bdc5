#include "system/comm/store/comm_commit_journal.h"

#include "system/comm/store/comm_object_file.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"

#include <cstdint>

namespace Comm {

namespace {

constexpr std::uint32_t end_of_section = 0xFFFFFFFF;

void const* ArchiveIdContext(archive_id id)
{
    return reinterpret_cast<void const*>(static_cast<std::uintptr_t>(id));
}

} // namespace

void CommitJournal::Write(qor::gstring const& path, Database const& database, Changes const& changes)
{
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    ObjectFile::ReplaceFile(path, [&](qor::gstring const& temporary) {
        xtti::xtti_file_ostream stream;
        stream.open(temporary.c_str(), false);
        stream.m_version = static_cast<std::int32_t>(ObjectFile::GetCurrentFileVersion());
        stream.SetContext(0, &database);
        stream.WriteHeader();
        ObjectRef<Object> removal;
        removal.SetDeleted();
        for (auto const& [array, objects] : changes) {
            stream << std::uint32_t(array);
            for (auto const& [archiveId, ref] : objects)
                stream << std::uint32_t(archiveId) << (ref ? ref : removal);
            stream << end_of_section;
        }
        stream << end_of_section;
        stream.oflush();
        if (!stream.ogood() || !stream.close())
            throw qor::runtime(L"the journal could not be written");
    });
}

bool CommitJournal::Read(qor::gstring const& path, Database const& database, Changes& changes)
{
    try {
        return ReadSections(path, database, changes);
    } catch (qor::exception const&) {
        return false;
    }
}

bool CommitJournal::ReadSections(qor::gstring const& path, Database const& database, Changes& changes)
{
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    xtti::xtti_file_istream stream;
    stream.open(path.c_str());
    if (!stream.is_open() || stream.text)
        return false;
    stream.SetContext(0, &database);
    stream.ReadHeader();
    for (;;) {
        std::uint32_t array = 0;
        stream >> array;
        if (!stream.igood())
            return false;
        if (array == end_of_section)
            return true;
        for (;;) {
            std::uint32_t archiveId = 0;
            stream >> archiveId;
            if (!stream.igood())
                return false;
            if (archiveId == end_of_section)
                break;
            stream.SetContext(1, ArchiveIdContext(archiveId));
            ObjectRef<Object> ref;
            bool const read = ReadReference(stream, ref);
            stream.ClearContext(1);
            // The writer puts an object or the deleted marker in every
            // change; anything else would have recovery delete the file.
            if (!read || (!ref && !ref.IsDeleted()))
                return false;
            changes[array][archiveId] = ref;
        }
    }
}

} // namespace Comm
