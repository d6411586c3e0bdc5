#include "lightinglayer/lumadex/show/lumadex_show_identifier.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/show/lumadex_private_directory.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/text.h"

#include <memory>
#include <optional>

namespace Lumadex {

namespace {

// Names tried for the temporary directory of one read, each a millisecond on
// from the last, before the read gives up on a directory already there.
constexpr unsigned int temporary_name_tries = 16;

// Nothing when the file holds no identifier.
std::optional<ShowIdentifier> ReadIdentFile(qor::gstring const& path)
{
    bool badSkip = false;
    Comm::ObjectRef<Comm::Object> const object =
        Comm::ObjectFile::ReadObject(path, nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    if (auto const* identifier = dynamic_cast<ShowIdentifier const*>(object.get()))
        return *identifier;
    return std::nullopt;
}

qor::gstring IdentPath(wchar_t const* directory)
{
    return Os::make_path(directory ? directory : L"", ShowIdentifier::FileName.c_str());
}

} // namespace

qor::gstring const ShowIdentifier::FileName(L"~zub3_ident");

Os::Log::Context const& ShowIdentifierLogContext()
{
    static Os::Log::Context const context("ShowIdentifier", *LumadexLogContext(), Os::Log::All);
    return context;
}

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
    return Comm::ObjectFile::WriteObject(copy, IdentPath(directory), nullptr, false, FileVersion, throw_off, true);
}

ShowIdentifier ShowIdentifier::Get(wchar_t const* directory)
{
    return ReadIdentFile(IdentPath(directory)).value_or(ShowIdentifier());
}

bool ShowIdentifier::Update(wchar_t const* directory)
{
    return Os::file_touch(IdentPath(directory).c_str());
}

ShowIdentifier ShowIdentifier::GetFromZip(wchar_t const* archive)
{
    Os::Log::Context const& log = ShowIdentifierLogContext();
    GutApplication const* application = GutApplication::Get();
    if (!application) {
        OS_LOG(log, Os::Log::Error, "Unable to retrieve ident file from archive " << archive << ": no application");
        return ShowIdentifier();
    }
    // Made by this call alone, so that only what it made is removed again.
    std::unique_ptr<PrivateDirectory> temporary;
    std::uint32_t const now = Os::GetMillisecs();
    for (unsigned int i = 0; i < temporary_name_tries && !(temporary && temporary->IsMade()); ++i) {
        qor::gtext name(64, 0);
        name << L"ident_" << static_cast<unsigned long>(Os::Thread::GetId()) << L'_' << (now + i);
        temporary =
            std::make_unique<PrivateDirectory>(Os::make_path(application->GetTempDirectory().c_str(), name.c_str()));
    }
    if (!temporary->IsMade() || !ShowArchive::UnzipFile(temporary->Path().c_str(), archive, FileName.c_str())) {
        OS_LOG(log, Os::Log::Error, "Unable to retrieve ident file from archive " << archive);
        return ShowIdentifier();
    }
    qor::gstring const path = IdentPath(temporary->Path().c_str());
    std::optional<ShowIdentifier> const identifier = ReadIdentFile(path);
    temporary.reset();
    if (!identifier)
        OS_LOG(log, Os::Log::Error, "Unable to load show identifier from ident file " << path.c_str());
    return identifier.value_or(ShowIdentifier());
}

namespace {

// The logical nodes read the description of the show a server serves.
bool FillShowDescription()
{
    LogicalNodeArray::showDescription = [](wchar_t const* directory, qor::gstring& description) {
        ShowIdentifier const identifier = ShowIdentifier::Get(directory);
        if (!identifier.IsValid())
            return false;
        description = identifier.GetDescription();
        return true;
    };
    return true;
}

[[maybe_unused]] bool const showDescriptionFilled = FillShowDescription();

} // namespace

} // namespace Lumadex

xtti::member_map const Lumadex::ShowIdentifier::member_list =
    XTTI_MEMBERS(Lumadex::ShowIdentifier, XTTI_MEMBER(m_description, 27, 1), XTTI_MEMBER(m_showType, 347, 2),
                 XTTI_MEMBER(m_libraryVersion, 801, 3), XTTI_MEMBER(m_timeStamp, 22, 4),
                 XTTI_MEMBER(m_showVersion, 801, 5), XTTI_BASE(Comm::Object, 54, 6, L"Comm::Object"));

XTTI_ENUM(Lumadex_ShowType, Lumadex::ShowType, 347, "ShowType", 0, 0, 0, L"ShowType_SHOW", L"ShowType_LIBRARY",
          L"ShowType_LIBRARY_PATCH");
XTTI_CLASS(Lumadex_ShowIdentifier, Lumadex::ShowIdentifier, 348, "ShowIdentifier", Lumadex::ShowIdentifier::member_list,
           heap);
