#pragma once

#include "lightinglayer/lumadex/network/lumadex_showversion.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <optional>

namespace Lumadex {

// What a directory or an archive holds.
enum ShowType : std::int32_t {
    ShowType_SHOW = 0,
    ShowType_LIBRARY = 1,
    ShowType_LIBRARY_PATCH = 2,
};

// The identity of a show, library or library patch, kept in the file
// "~zub3_ident" at the top of its directory or archive: its kind, a
// description, when it was stamped and the versions of its library and its
// show data. It lives in its file, travels in messages and is a member of the
// show server's node record. Its archive reader lives in show/, beside the
// archives.
class ShowIdentifier : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 348;
    // The archive version the ident file is written with.
    static constexpr unsigned int FileVersion = 18;
    static constexpr std::uint32_t InvalidTimeStamp = 0xFFFFFFFF;
    static qor::gstring const FileName;
    static xtti::member_map const member_list;

    // An invalid identifier of a show.
    ShowIdentifier() = default;
    // Stamped now, with the running software's version as its show version.
    ShowIdentifier(ShowType type, qor::gstring const& description, ShowVersion const& libraryVersion);

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    bool IsValid() const { return m_timeStamp != InvalidTimeStamp; }
    explicit operator bool() const { return IsValid(); }
    void SetInvalid() { m_timeStamp = InvalidTimeStamp; }

    ShowType GetShowType() const { return m_showType; }
    void SetShowType(ShowType type) { m_showType = type; }
    qor::gstring const& GetDescription() const { return m_description; }
    void SetDescription(qor::gstring const& description) { m_description = description; }
    std::uint32_t GetTimeStamp() const { return m_timeStamp; }
    // Now, in UTC seconds.
    void SetTimeStamp();
    ShowVersion const& GetShowVersion() const { return m_showVersion; }
    // Copies the modified flag too.
    void SetShowVersion(ShowVersion const& version) { m_showVersion = version; }
    ShowVersion const& GetLibraryVersion() const { return m_libraryVersion; }
    void SetLibraryVersion(ShowVersion const& version) { m_libraryVersion = version; }
    void SetLibraryModifiedFlag() { m_libraryVersion.SetModified(); }

    // Replaces the directory's ident file whole, making missing directories;
    // false after the object-file layer logged why. Throws nothing.
    static bool Set(wchar_t const* directory, ShowIdentifier const& identifier);
    // The directory's identifier; an invalid one when the file is missing or
    // unreadable or holds anything else. Throws nothing.
    static ShowIdentifier Get(wchar_t const* directory);
    // Touches the directory's ident file; false when it is not there, which
    // is never created.
    static bool Update(wchar_t const* directory);
    // The identifier inside a show or library archive, read through a
    // temporary directory of this call's own; an invalid one on failure.
    static ShowIdentifier GetFromZip(wchar_t const* archive);

private:
    // Nothing when the file holds no identifier.
    static std::optional<ShowIdentifier> ReadFile(qor::gstring const& path);
    static qor::gstring FilePath(wchar_t const* directory);

    qor::gstring m_description;
    ShowType m_showType = ShowType_SHOW;
    ShowVersion m_libraryVersion;
    std::uint32_t m_timeStamp = InvalidTimeStamp;
    ShowVersion m_showVersion;
};

// "ShowIdentifier" below "Lumadex".
Os::Log::Context const& ShowIdentifierLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ShowType);
XTTI_DECLARE(Lumadex::ShowIdentifier);
