/*
 * Lists the library's manufacturers and the fixture types of one of them, and holds the counting
 * that the add request shares. Library and show number their manufacturers separately, so
 * ShowManufacturerId translates an id by way of the name before CountProducts looks at the show.
 * Objects are read through Snapshot, from a database array or through an edit session. Failures
 * travel as ScheduleFailure to each handler's catch, which answers through RespondScheduleFailure.
 */
#include "web/webZub/schedule/webrequest_schedule_lists.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/patch/selection_body.h"
#include "web/webZub/schedule/schedule_log.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <string>

namespace {

webRequest_ListManufacturers listManufacturers("/zub/schedule/listmanufacturers");
webRequest_ListFixtures listFixtures("/zub/schedule/listfixtures");

// The length is passed explicitly, so the conversion does not search for a terminator.
QString WideOf(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.length()));
}

// The array's objects, every one loaded, by ascending id.
Comm::ObjectMap Snapshot(Comm::Array& array)
{
    Comm::ObjectMap objects;
    array.GetCache(objects);
    array.GetObjects(objects, throw_off);
    return objects;
}

// With a session the objects come as that session sees them, its pending edits included. Without
// one they come from the database, where a missing array gives an empty map and no failure.
Comm::ObjectMap Snapshot(Comm::Database& database, Comm::EditSession* session, unsigned int arrayId)
{
    Comm::ObjectMap objects;
    if (session)
        session->GetObjects(arrayId, objects, throw_off);
    else if (Comm::ArrayRef const array = database.GetArray(arrayId))
        objects = Snapshot(*array);
    return objects;
}

} // namespace

namespace webZub {

// A failure goes out through the same respondOkJSON as a success, so a client has to look at
// "status" to tell them apart. The JSON that was sent is also what gets logged. The text is taken
// as UTF-8.
void RespondScheduleFailure(Tufao::HttpServerResponse* response, char const* text, Os::Log::Context const& log)
{
    QVariantMap map;
    map["status"] = QString::fromLatin1("fail");
    map["error"] = QString::fromUtf8(text);
    QByteArray const json = webRequest_Base::respondOkJSON(response, map);
    OS_LOG(log, Os::Log::Error, json.constData());
}

// If the library calls its manufacturer 4 "Acme" and the show has "Acme" as 9, then 4 gives 9.
// Both name tables must exist; the caller supplies the failure text because each request words it
// differently.
unsigned int ShowManufacturerId(Comm::Database& library, Comm::Database& show, unsigned int libraryId,
                                char const* missingTables)
{
    Comm::ObjectRef<Lumadex::ManufacturerInfo> const inLibrary = Lumadex::ManufacturerInfo::Get(library);
    Comm::ObjectRef<Lumadex::ManufacturerInfo> const inShow = Lumadex::ManufacturerInfo::Get(show);
    if (!inLibrary || !inShow)
        throw ScheduleFailure{missingTables};
    return inShow->GetId(inLibrary->GetName(libraryId));
}

// Counts fixtures by product, joining each fixture to its type, and notes for each product the
// lowest type id in use. Take types 12 and 15, both of product 7, with one fixture of type 15 and
// then one of type 12: counts[7] ends as 2 and types[7] goes from 15 to 12.
ProductCounts CountProducts(Comm::Database& show, Comm::EditSession* session, unsigned int showManufacturer,
                            char const* noFixtures, char const* noTypes)
{
    // Checked up front because Snapshot may pass over a missing array and the result would look
    // like a show without fixtures. When both arrays are missing, the fixtures' text is the one
    // reported.
    if (!show.GetArray(Lumadex::Fixture::ArrayId))
        throw ScheduleFailure{noFixtures};
    if (!show.GetArray(Lumadex::Type::ArrayId))
        throw ScheduleFailure{noTypes};
    // The products of the manufacturer's types, by type id.
    std::map<unsigned int, unsigned int> products;
    for (auto const& [id, object] : Snapshot(show, session, Lumadex::Type::ArrayId)) {
        auto const* type = dynamic_cast<Lumadex::Type const*>(object.get());
        if (type && type->manuUid == showManufacturer)
            products[id] = type->prodUid;
    }
    ProductCounts result;
    for (auto const& [id, object] : Snapshot(show, session, Lumadex::Fixture::ArrayId)) {
        auto const* fixture = dynamic_cast<Lumadex::Fixture const*>(object.get());
        if (!fixture)
            continue;
        // Types of other manufacturers were left out of the map above, so their fixtures drop out
        // here.
        auto const product = products.find(fixture->typeId);
        if (product == products.end())
            continue;
        ++result.counts[product->second];
        // emplace leaves an existing entry alone and returns it, so the next test can lower it.
        // Only types that have a fixture get here; a type without any appears in neither map.
        auto const [type, added] = result.types.emplace(product->second, product->first);
        if (!added && product->first < type->second)
            type->second = product->first;
    }
    return result;
}

} // namespace webZub

webRequest_ListManufacturers::webRequest_ListManufacturers(char const* path)
    : webRequest_Base(path, webZub::EngineName, nullptr)
{}

void webRequest_ListManufacturers::handleRequest(Tufao::HttpServerRequest*, Tufao::HttpServerResponse* response,
                                                 void const*)
{
    try {
        Comm::ServerRef const library = Lumadex::FixtureLibrary::Get();
        if (!library)
            throw webZub::ScheduleFailure{"no fixturelib"};
        Comm::ObjectRef<Lumadex::ManufacturerInfo> const names = Lumadex::ManufacturerInfo::Get(*library);
        if (!names)
            throw webZub::ScheduleFailure{"unable to get mfrs"};
        Comm::ArrayRef const types = library->GetArray(Lumadex::Type::ArrayId);
        if (!types)
            throw webZub::ScheduleFailure{"unable to get array"};
        // Wide strings compare by code unit, case and all.
        std::map<std::wstring, unsigned int> byName;
        for (auto const& [id, object] : Snapshot(*types)) {
            auto const* type = dynamic_cast<Lumadex::Type const*>(object.get());
            // A manufacturer is found only through its types, so one whose types are all in the
            // attic does not appear in the list.
            if (!type || type->IsInAttic())
                continue;
            qor::gstring const& name = names->GetName(type->manuUid);
            // Keying by name both sorts the list and folds a manufacturer's many types into one
            // entry. Upper case sorts before lower case, so "Zeta" comes before "alpha".
            byName[std::wstring(name.c_str(), name.length())] = type->manuUid;
        }
        QVariantList list;
        for (auto const& [name, id] : byName) {
            QVariantMap entry;
            entry["id"] = id;
            entry["mfr"] = QString::fromStdWString(name);
            list.append(entry);
        }
        // A library without usable types still answers "ok", with an empty list.
        QVariantMap reply;
        reply["list"] = list;
        reply["status"] = QString::fromLatin1("ok");
        respondOkJSON(response, reply);
    } catch (webZub::ScheduleFailure const& failure) {
        webZub::RespondScheduleFailure(response, failure.text.c_str(), webZub::ListManufacturersLogContext());
    }
}

webRequest_ListFixtures::webRequest_ListFixtures(char const* path) : webRequest_Base(path, webZub::EngineName, nullptr)
{}

void webRequest_ListFixtures::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                            void const*)
{
    try {
        NameValueMap parameters;
        buildNameValueMap(request, parameters);
        // A request without the parameter is treated as if it had sent "-1".
        unsigned int const manufacturer = webZub::WholeNumber(findOptionalValue(parameters, "manufacturer", "-1"));
        Comm::ServerRef const library = Lumadex::FixtureLibrary::Get();
        if (!library)
            throw webZub::ScheduleFailure{"no fixturelib"};
        Comm::Database& show = *Lumadex::Database::Get();
        unsigned int const showManufacturer =
            webZub::ShowManufacturerId(*library, show, manufacturer, "unable to get mfrs");
        // No session is passed, so the counts are those of the show's database itself. They are
        // taken with the show's manufacturer id, while the loop below compares the library's types
        // with the id from the request.
        webZub::ProductCounts const counts =
            webZub::CountProducts(show, nullptr, showManufacturer, "no FIXTURE_ID_SPACE", "no TYPE_ID_SPACE");
        Comm::ArrayRef const types = library->GetArray(Lumadex::Type::ArrayId);
        if (!types)
            throw webZub::ScheduleFailure{"unable to get array"};
        QVariantList list;
        for (auto const& [id, object] : Snapshot(*types)) {
            auto const* type = dynamic_cast<Lumadex::Type const*>(object.get());
            if (!type || type->manuUid != manufacturer || type->IsInAttic())
                continue;
            // The product id joins the two sides, as type ids differ between library and show.
            auto const count = counts.counts.find(type->prodUid);
            QVariantMap entry;
            entry["name"] = WideOf(type->name);
            // The id sent is the product id, which is what the add request expects in its
            // elements, and not the type's object id.
            entry["id"] = static_cast<unsigned int>(type->prodUid);
            // A product the show does not use is listed with 0. The add request takes a total, so
            // a client that sees 4 here and wants two more asks for 6.
            entry["count"] = count == counts.counts.end() ? 0u : count->second;
            list.append(entry);
        }
        QVariantMap reply;
        reply["list"] = list;
        // Returns the library's id as it was read from the request, not the show's translated one.
        reply["manufacturer"] = manufacturer;
        reply["status"] = QString::fromLatin1("ok");
        respondOkJSON(response, reply);
    } catch (webZub::ScheduleFailure const& failure) {
        webZub::RespondScheduleFailure(response, failure.text.c_str(), webZub::ListFixturesLogContext());
    }
}
