#include "gearbox/protocol/citp_enumeration.h"

#include "gearbox/entity/media_url_builder.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/protocol/protocol_texts.h"
#include "parlo/messages/citp_fields.h"
#include "system/net/address.h"

#include <QLatin1String>

#include <iterator>
#include <optional>

namespace GearBox {

namespace {

constexpr unsigned int MediaType = 1;
constexpr unsigned int EffectType = 2;
// What a GLEI of MSEX 1.1, which names no type, lists.
constexpr unsigned int CueType = 3;
// Libraries are three levels deep below the root.
constexpr unsigned int DeepestLevel = 3;
constexpr unsigned int LastLibraryType = 9;

QLatin1String const NoSelection("NO_SELECTION");

// A packed library id: its level in the lowest byte, then the numbers of
// levels 1 to 3.
unsigned int LevelOf(unsigned int id)
{
    return id & 0xFF;
}

unsigned int NumberAt(unsigned int id, unsigned int level)
{
    return (id >> (8 * level)) & 0xFF;
}

// The library one level up, for an id of level 1 to 3.
unsigned int ParentOf(unsigned int id)
{
    unsigned int const level = LevelOf(id);
    unsigned int parent = level - 1;
    for (unsigned int at = 1; at < level; ++at)
        parent |= NumberAt(id, at) << (8 * at);
    return parent;
}

// Whether `id` lies below `ancestor`.
bool IsBelow(unsigned int id, unsigned int ancestor)
{
    unsigned int const level = LevelOf(ancestor);
    if (LevelOf(id) <= level || LevelOf(id) > DeepestLevel)
        return false;
    for (unsigned int at = 1; at <= level; ++at)
        if (NumberAt(id, at) != NumberAt(ancestor, at))
            return false;
    return true;
}

Net::Address AddressOf(QString const& key)
{
    return Net::Address(key.toLatin1().constData());
}

// The URL of a reply's library; its elements' URLs extend it.
std::string LibraryUrl(CitpServer const& server, QString const& libraryId, unsigned int type, unsigned int version)
{
    return MediaUrlBuilder(server.host, AddressOf(server.key), Latin1Text(libraryId), type, version).m_url;
}

unsigned int VersionOf(CITP::Msg_MSEX const& message)
{
    return 0x100 + message.GetMsexVersionMinor();
}

bool IsPlaceholder(unsigned int dmxMin, unsigned int dmxMax, unsigned int serial, QString const& name)
{
    return dmxMin == 0 && dmxMax == 0 && serial == 0 && name == NoSelection;
}

} // namespace

Os::Log::Context const& CitpProtocolLogContext()
{
    static Os::Log::Context const context("Protocol", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

std::vector<unsigned char> RootLibraryTypes(CITP::Msg_MSEX_SINF const& sinf)
{
    std::vector<unsigned char> types;
    auto named = [&sinf](char const* part) {
        return sinf.GetProductName().contains(QLatin1String(part), Qt::CaseInsensitive);
    };
    auto upTo = [&types](unsigned int last) {
        for (unsigned int type = 1; type <= last; ++type)
            types.push_back(static_cast<unsigned char>(type));
    };
    switch (sinf.GetHighestMsexVersion()) {
    case 0:
        upTo(named("ArKaos") || named("coolux") ? 1 : 3);
        break;
    case 1:
        upTo(named("Mbox") ? 1 : LastLibraryType);
        break;
    default:
        for (unsigned int type = 1; type <= LastLibraryType; ++type)
            if (sinf.GetSupportedLibraryTypes() >> (type - 1) & 1)
                types.push_back(static_cast<unsigned char>(type));
        break;
    }
    return types;
}

std::vector<CITP::Msg_MSEX_GELI> RootLibraryRequests(CITP::Msg_MSEX_SINF const& sinf)
{
    unsigned char const minor = sinf.GetHighestMsexVersion();
    // MSEX 1.0 sends no parent; the text only stands for the root.
    QString const root = minor == 0 ? QStringLiteral("0") : QStringLiteral("0,0,0,0");
    std::vector<CITP::Msg_MSEX_GELI> requests;
    for (unsigned char const type : RootLibraryTypes(sinf))
        requests.emplace_back(minor, type, root, std::vector<unsigned char>());
    return requests;
}

void CitpEnumeration::Restart(CITP::Msg_MSEX_SINF const& sinf)
{
    m_asked.clear();
    m_known.clear();
    m_fullLogged = false;
    for (unsigned char const type : RootLibraryTypes(sinf)) {
        m_asked.insert({type, 0});
        Sent(type, 0);
    }
}

void CitpEnumeration::Sent(unsigned int type, unsigned int parent)
{
    std::deque<unsigned int>& pending = m_pending[type];
    // A server that answers none of them keeps no more than that.
    if (pending.size() >= MaxLibraries)
        pending.pop_front();
    pending.push_back(parent);
}

void CitpEnumeration::LibraryInfo(ProtocolManager& manager, CitpServer const& server, unsigned char minor,
                                  CITP::Msg_MSEX_ELIN const& elin, CitpSend const& send)
{
    unsigned int const version = VersionOf(elin);
    unsigned int const type = elin.GetLibraryType();
    // Library ids have their levels from MSEX 1.1 on.
    bool const leveled = elin.GetMsexVersionMinor() >= 1;
    // What this listing answers; none for one no request asked for.
    std::optional<unsigned int> parent;
    if (std::deque<unsigned int>& pending = m_pending[type]; !pending.empty()) {
        parent = pending.front();
        pending.pop_front();
    }
    Net::Address const address = AddressOf(server.key);
    MediaLibraries libraries;
    for (CITP::Msg_MSEX_ELIN::ElementLibraryInformation const& entry : elin.GetLibraries()) {
        if (elin.GetMsexVersionMinor() == 2 && entry.DMXRangeMin == 0 && entry.DMXRangeMax == 0 &&
            entry.SerialNumber == 0 && entry.SubLibraryCount == 0 && entry.ElementCount == 0)
            continue;
        unsigned int const id = CITP::fromLibraryFormat(entry.LibraryId);
        Library const library{type, id};
        if (m_known.count(library) == 0) {
            if (m_known.size() >= MaxLibraries) {
                if (!m_fullLogged)
                    OS_LOG(CitpProtocolLogContext(), Os::Log::Warning,
                           "server " << Latin1Text(server.key).c_str() << " lists more than " << MaxLibraries
                                     << " libraries: the rest are left out");
                m_fullLogged = true;
                continue;
            }
            m_known.insert(library);
        }
        MediaLibrary record;
        record.SetVersion(version);
        record.SetLibraryType(type);
        record.SetNumber(id);
        record.SetDmxRangeMin(entry.DMXRangeMin);
        record.SetDmxRangeMax(entry.DMXRangeMax);
        record.SetSubLibraryCount(entry.SubLibraryCount);
        record.SetSubElementCount(entry.ElementCount);
        record.SetName(entry.Name.toStdWString());
        record.SetUrl(MediaUrlBuilder(server.host, address, Latin1Text(entry.LibraryId), type, version).m_url);
        libraries.AddLibrary(record);

        if (entry.ElementCount != 0)
            send(CITP::Msg_MSEX_GEIN(minor, static_cast<unsigned char>(type), entry.LibraryId, {}));
        unsigned int const level = LevelOf(id);
        bool const below = leveled && parent && level < DeepestLevel && level == LevelOf(*parent) + 1;
        if (entry.SubLibraryCount != 0 && below && m_asked.insert(library).second) {
            send(CITP::Msg_MSEX_GELI(minor, static_cast<unsigned char>(type), entry.LibraryId, {}));
            Sent(type, id);
        }
    }
    if (!libraries.GetLibraries().empty())
        manager.SetMediaLibraries(server.id, libraries);
}

void CitpEnumeration::LibraryUpdated(ProtocolManager& manager, CitpServer const& server,
                                     CITP::Msg_MSEX_ELUP const& elup, CitpSend const& send)
{
    unsigned char const minor = elup.GetMsexVersionMinor();
    unsigned int const type = elup.GetLibraryType();
    unsigned int const id = CITP::fromLibraryFormat(elup.GetLibraryId());
    MediaLibrary library;
    library.SetVersion(VersionOf(elup));
    library.SetLibraryType(type);
    library.SetNumber(id);
    library.m_updateFlags = elup.GetUpdateFlags();
    manager.DeleteLibrary(server.id, library);

    // What lies below it is to be asked for again.
    for (auto asked = m_asked.begin(); asked != m_asked.end();)
        asked = asked->first == type && (asked->second == id || IsBelow(asked->second, id)) ? m_asked.erase(asked)
                                                                                            : std::next(asked);
    m_asked.insert({type, id});
    send(CITP::Msg_MSEX_GELI(minor, static_cast<unsigned char>(type), elup.GetLibraryId(), {}));
    Sent(type, id);

    unsigned int const level = LevelOf(id);
    if (minor == 0 || level == 0 || level > DeepestLevel)
        return;
    // Listed again under its parent, so that it is not lost until a refresh.
    unsigned int const parent = ParentOf(id);
    QString parentText;
    CITP::fromLibraryFormat(parentText, parent);
    send(CITP::Msg_MSEX_GELI(minor, static_cast<unsigned char>(type), parentText,
                             {static_cast<unsigned char>(NumberAt(id, level))}));
    Sent(type, parent);
}

void ReportMediaInfo(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_MEIN const& mein)
{
    unsigned int const version = VersionOf(mein);
    MediaElements elements(CITP::fromLibraryFormat(mein.GetLibraryId()), MediaType);
    elements.SetVersion(version);
    std::string const libraryUrl = LibraryUrl(server, mein.GetLibraryId(), MediaType, version);
    for (CITP::Msg_MSEX_MEIN::MediaInformation const& entry : mein.GetMediaInformation()) {
        if (mein.GetMsexVersionMinor() == 2 && entry.MediaLength == 0 && entry.MediaWidth == 0 &&
            IsPlaceholder(entry.DMXRangeMin, entry.DMXRangeMax, entry.SerialNumber, entry.MediaName))
            continue;
        MediaElement element;
        element.SetVersion(version);
        element.SetNumber(entry.Number);
        element.SetSerialNumber(entry.SerialNumber);
        element.SetDmxRangeMin(entry.DMXRangeMin);
        element.SetDmxRangeMax(entry.DMXRangeMax);
        element.SetName(entry.MediaName.toStdWString());
        element.SetMediaVersionTimestamp(entry.MediaVersionTimestamp);
        element.SetWidth(entry.MediaWidth);
        element.SetHeight(entry.MediaHeight);
        element.SetLength(entry.MediaLength);
        element.SetFps(entry.MediaFPS);
        element.SetUrl(MediaUrlBuilder::ElementUrl(libraryUrl, entry.Number));
        elements.AddElement(entry.Number, element);
    }
    if (!elements.GetMediaElementMap().empty())
        manager.SetMediaElements(server.id, elements);
}

void ReportEffectInfo(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_EEIN const& eein)
{
    unsigned int const version = VersionOf(eein);
    MediaElements elements(CITP::fromLibraryFormat(eein.GetLibraryId()), EffectType);
    elements.SetVersion(version);
    std::string const libraryUrl = LibraryUrl(server, eein.GetLibraryId(), EffectType, version);
    for (CITP::Msg_MSEX_EEIN::EffectInformation const& entry : eein.GetEffectInformation()) {
        if (eein.GetMsexVersionMinor() == 2 &&
            IsPlaceholder(entry.DMXRangeMin, entry.DMXRangeMax, entry.SerialNumber, entry.EffectName))
            continue;
        EffectElement element;
        element.SetNumber(entry.ElementNumber);
        element.SetSerialNumber(entry.SerialNumber);
        element.SetDmxRangeMin(entry.DMXRangeMin);
        element.SetDmxRangeMax(entry.DMXRangeMax);
        element.SetName(entry.EffectName.toStdWString());
        std::vector<qor::gstring> parameters;
        for (QString const& name : entry.EffectParameterNames)
            parameters.push_back(name.toStdWString());
        element.SetEffectParameters(parameters);
        element.SetUrl(MediaUrlBuilder::ElementUrl(libraryUrl, entry.ElementNumber));
        elements.AddElement(entry.ElementNumber, element);
    }
    if (!elements.GetEffectElementMap().empty())
        manager.SetMediaElements(server.id, elements);
}

void ReportGenericInfo(ProtocolManager& manager, CitpServer const& server, CITP::Msg_MSEX_GLEI const& glei)
{
    unsigned int const version = VersionOf(glei);
    unsigned int const type = glei.GetMsexVersionMinor() >= 2 ? glei.GetLibraryType() : CueType;
    MediaElements elements(CITP::fromLibraryFormat(glei.GetLibraryId()), type);
    elements.SetVersion(version);
    std::string const libraryUrl = LibraryUrl(server, glei.GetLibraryId(), type, version);
    for (CITP::Msg_MSEX_GLEI::GenericInformation const& entry : glei.GetGenericInformation()) {
        if (glei.GetMsexVersionMinor() >= 1 &&
            IsPlaceholder(entry.DMXRangeMin, entry.DMXRangeMax, entry.SerialNumber, entry.Name))
            continue;
        GenericElement element;
        element.SetNumber(entry.ElementNumber);
        element.SetSerialNumber(entry.SerialNumber);
        element.SetDmxRangeMin(entry.DMXRangeMin);
        element.SetDmxRangeMax(entry.DMXRangeMax);
        element.SetName(entry.Name.toStdWString());
        element.SetVersionTimestamp(entry.VersionTimestamp);
        element.SetUrl(MediaUrlBuilder::ElementUrl(libraryUrl, entry.ElementNumber));
        elements.AddElement(entry.ElementNumber, element);
    }
    if (!elements.GetGenericElementMap().empty())
        manager.SetMediaElements(server.id, elements);
}

void ReportHash(ProtocolManager& manager, cloud::Guid const& id,
                ThumbnailService::WebThumbnailRequest::HASH_INFO const& info)
{
    unsigned int const library = CITP::fromLibraryFormat(info.libraryId);
    if (info.element == ThumbnailService::WebThumbnailRequest::Library) {
        MediaLibrary record;
        record.SetVersion(info.msexVersion);
        record.SetNumber(library);
        record.SetLibraryType(info.libraryType);
        record.SetImageHash(Latin1Text(info.hash));
        manager.UpdateLibrary(id, record);
        return;
    }
    MediaElement record;
    record.SetNumber(info.element);
    record.SetVersion(info.msexVersion);
    record.SetLibraryId(library);
    record.SetLibraryType(info.libraryType);
    record.SetImageHash(Latin1Text(info.hash));
    manager.UpdateElement(id, record);
}

} // namespace GearBox
