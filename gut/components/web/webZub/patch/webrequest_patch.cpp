/*
 * Answers its path with a JSON text built in one walk over the fixture array. Each fixture the
 * current user may read becomes a map: its patch records are cloned, the DMX ones among them are
 * turned into points, and the map is serialised and appended at once. The logical node array is
 * fetched once before the walk and serves to name the node behind each point. Nothing is kept
 * between requests.
 */
#include "web/webZub/patch/webrequest_patch.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/qtjson.h"
#include "system/qorlib/text.h"
#include "web/webZub/access/remote_access.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

webRequest_Patch patchList("/zub/patch/list");

QString TextOf(qor::text_base<wchar_t> const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.length()));
}

QString WideOf(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.length()));
}

// The user id of the logical node as text; empty for none.
QString RxOf(Lumadex::LogicalNodeArray* nodes, unsigned int obId)
{
    // Null when PatchListJson got no node array; the fixtures are then still listed, only with an
    // empty "rx". An id that leads to no node gives the same empty text.
    if (!nodes)
        return QString();
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node(nodes->GetObject(obId, throw_off));
    if (!node)
        return QString();
    qor::text_base<wchar_t> text(63, 0);
    text << node->userId;
    return TextOf(text);
}

QVariantMap PatchPoint(Lumadex::DMXRecord const& record, Lumadex::LogicalNodeArray* nodes)
{
    char address[32];
    // The ids count from 0 and are shown from 1: universe 0, channel 11 reads "1: 12". Two numbers
    // of ten digits, the separator and the terminator take 23 bytes, so 32 are enough.
    std::snprintf(address, sizeof address, "%u: %u", record.dmxUniverseId + 1, record.dmxChannelId + 1);
    QVariantMap point;
    point["patch"] = QString::fromLatin1(address);
    // Any patch point other than Fixture is reported as "Intensity".
    point["type"] =
        QString::fromLatin1(record.dmxPatchPointId != Lumadex::DmxPatchPointId::Fixture ? "Intensity" : "Fixture");
    point["patch_note"] = WideOf(record.comment);
    point["rx"] = RxOf(nodes, record.obId);
    return point;
}

} // namespace

webRequest_Patch::webRequest_Patch(char const* path) : webRequest_Base(path, webZub::EngineName, nullptr) {}

QByteArray webRequest_Patch::PatchListJson()
{
    QByteArray json = "{ \"list\" : [ ";
    // Cleared only once a fixture is written, so that skipped ones before it leave no leading
    // comma.
    bool first = true;
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    Comm::ConstIterator<Lumadex::Fixture> fixture(Lumadex::Fixture::parray);
    Comm::ObjectIsType<Lumadex::Fixture> const ofFixtures;
    while (fixture.next(ofFixtures, throw_off)) {
        if (!fixture->HasAccess(Lumadex::ACCESS_READ))
            continue;
        QVariantMap entry;
        qor::text_base<wchar_t> number(31, 0);
        number << fixture->userNum;
        entry["num"] = TextOf(number);
        qor::text_base<wchar_t> type(63, 0);
        type << fixture->typeId;
        entry["type"] = TextOf(type);
        entry["objectid"] = static_cast<unsigned int>(fixture.GetId());
        // Copies, read apart from the stored fixture.
        std::vector<std::unique_ptr<Lumadex::PatchRecord>> records;
        for (Lumadex::PatchRecord const& record : fixture->patchRecords)
            records.emplace_back(record.Clone());
        QVariantList patch;
        // Records of another kind are passed over; a fixture without DMX records is still listed,
        // with an empty "patch".
        for (auto const& record : records)
            if (auto const* dmx = dynamic_cast<Lumadex::DMXRecord const*>(record.get()))
                patch.append(PatchPoint(*dmx, nodes.get()));
        entry["patch"] = patch;
        if (!first)
            json += ", ";
        first = false;
        json += QtJson::serialize(entry);
    }
    json += " ] }";
    return json;
}

void webRequest_Patch::handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response, void const*)
{
    QByteArray json = PatchListJson();
    respondOkContent(response, "application/json", json);
}
