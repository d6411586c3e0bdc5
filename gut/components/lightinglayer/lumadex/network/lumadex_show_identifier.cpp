/*
 * Reads and writes an identifier object kept under one fixed file name in a given directory. Get
 * and Set build the path with FilePath and go through Comm::ObjectFile. A change to an identifier
 * in memory reaches the disk only when Set writes it.
 */
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/os/ostime.h"

namespace Lumadex {

qor::gstring const ShowIdentifier::FileName(L"~zub3_ident");

Os::Log::Context const& ShowIdentifierLogContext()
{
    static Os::Log::Context const context("ShowIdentifier", *LumadexLogContext(), Os::Log::All);
    return context;
}

std::optional<ShowIdentifier> ShowIdentifier::ReadFile(qor::gstring const& path)
{
    bool badSkip = false;
    Comm::ObjectRef<Comm::Object> const object =
        Comm::ObjectFile::ReadObject(path, nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    // The cast yields null for an empty reference as well as for an object of another class, so
    // both end in nullopt. The identifier is returned by copy because the local reference lets go
    // of the object on return.
    if (auto const* identifier = dynamic_cast<ShowIdentifier const*>(object.get()))
        return *identifier;
    return std::nullopt;
}

qor::gstring ShowIdentifier::FilePath(wchar_t const* directory)
{
    return Os::make_path(directory ? directory : L"", FileName.c_str());
}

// Takes the current UTC time and the running application's version, so the GutApplication must
// exist before an identifier is made this way.
ShowIdentifier::ShowIdentifier(ShowType type, qor::gstring const& description, ShowVersion const& libraryVersion)
    : m_description(description), m_showType(type), m_libraryVersion(libraryVersion), m_timeStamp(Os::GetUTCTime()),
      m_showVersion(GutApplication::Get()->GetSoftwareVersion())
{}

void ShowIdentifier::SetTimeStamp()
{
    m_timeStamp = Os::GetUTCTime();
}

bool ShowIdentifier::Set(wchar_t const* directory, ShowIdentifier const& identifier)
{
    // A fresh copy: the file carries the bookkeeping of a new object.
    Comm::ObjectRef<Comm::Object> const copy(new ShowIdentifier(identifier));
    return Comm::ObjectFile::WriteObject(copy, FilePath(directory), nullptr, false, FileVersion, throw_off, true);
}

ShowIdentifier ShowIdentifier::Get(wchar_t const* directory)
{
    // Where ReadFile finds no identifier the caller gets a default-constructed one; a caller that
    // must tell the two cases apart needs ReadFile itself.
    return ReadFile(FilePath(directory)).value_or(ShowIdentifier());
}

bool ShowIdentifier::Update(wchar_t const* directory)
{
    // Touches the file without rewriting it, so the m_timeStamp stored inside keeps its old value.
    return Os::file_touch(FilePath(directory).c_str());
}

} // namespace Lumadex

// Code 347 ties m_showType to the enum registered below; the two version members share code 801
// and differ in their last number, 3 and 5.
xtti::member_map const Lumadex::ShowIdentifier::member_list =
    XTTI_MEMBERS(Lumadex::ShowIdentifier, XTTI_MEMBER(m_description, 27, 1), XTTI_MEMBER(m_showType, 347, 2),
                 XTTI_MEMBER(m_libraryVersion, 801, 3), XTTI_MEMBER(m_timeStamp, 22, 4),
                 XTTI_MEMBER(m_showVersion, 801, 5), XTTI_BASE(Comm::Object, 54, 6, L"Comm::Object"));

XTTI_ENUM(Lumadex_ShowType, Lumadex::ShowType, 347, "ShowType", 0, 0, 0, L"ShowType_SHOW", L"ShowType_LIBRARY",
          L"ShowType_LIBRARY_PATCH");
XTTI_CLASS(Lumadex_ShowIdentifier, Lumadex::ShowIdentifier, 348, "ShowIdentifier", Lumadex::ShowIdentifier::member_list,
           heap);
