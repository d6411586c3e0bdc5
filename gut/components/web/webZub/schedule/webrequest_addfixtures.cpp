/*
 * Answers the request that raises the number of fixtures of given products in the show. Each
 * element is checked against the count the show has at that moment, then the missing fixtures are
 * created inside one edit session. Any refusal is thrown as a ScheduleFailure, whose single
 * handler cancels the session and replies with the text. The reply of success is sent only after
 * the commit.
 */
#include "web/webZub/schedule/webrequest_addfixtures.h"

#include "lightinglayer/lumadex/basics/lumadex_usernum.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "task/progress/NullProgress.h"
#include "web/webZub/access/remote_access.h"
#include "web/webZub/schedule/schedule_body.h"
#include "web/webZub/schedule/schedule_log.h"
#include "web/webZub/schedule/webrequest_schedule_lists.h"

#include <QVariantMap>

#include <string>

namespace {

webRequest_AddFixtures addFixtures("/zub/schedule/addfixtures");

using webZub::ScheduleFailure;

// Throws instead of returning null, so callers can dereference the result directly.
Comm::ServerRef Library()
{
    Comm::ServerRef library = Lumadex::FixtureLibrary::Get();
    if (!library)
        throw ScheduleFailure{"no fixturelib"};
    return library;
}

// The request carries the library's manufacturer id, while the show's types carry the show's own.
// The id is therefore translated first and the counting is done with the translated one.
webZub::ProductCounts ShowCounts(unsigned int manufacturer, Comm::EditSession* session)
{
    Comm::ServerRef const library = Library();
    Comm::Database& show = *Lumadex::Database::Get();
    unsigned int const showManufacturer =
        webZub::ShowManufacturerId(*library, show, manufacturer, "ManufacturerInfo missing");
    return webZub::CountProducts(show, session, showManufacturer, "FIXTURE_ID_SPACE missing", "TYPE_ID_SPACE missing");
}

} // namespace

webRequest_AddFixtures::webRequest_AddFixtures(char const* path) : webRequest_Base(path, webZub::EngineName, nullptr) {}

unsigned int webRequest_AddFixtures::getTypeId(unsigned int manufacturer, unsigned int product)
{
    Comm::ServerRef const library = Library();
    Comm::ArrayRef const types = library->GetArray(Lumadex::Type::ArrayId);
    if (!types)
        throw ScheduleFailure{"no TYPE_ID_SPACE"};
    Comm::ObjectMap objects;
    types->GetCache(objects);
    types->GetObjects(objects, throw_off);
    // Both ids have to match, since a product id is taken together with its manufacturer. The
    // map's key, which is the type's object id in the library, is what Type::Copy needs later.
    for (auto const& [id, object] : objects) {
        auto const* type = dynamic_cast<Lumadex::Type const*>(object.get());
        if (type && type->manuUid == manufacturer && type->prodUid == product)
            return id;
    }
    throw ScheduleFailure{"bogus id and/or manufacturer"};
}

// A product without fixtures has no entry in the counts, which is reported as 0. Passing a session
// includes its edits that are not yet committed.
unsigned int webRequest_AddFixtures::getCurrentPatchCount(unsigned int manufacturer, unsigned int product,
                                                          Comm::EditSession* session)
{
    webZub::ProductCounts const counts = ShowCounts(manufacturer, session);
    auto const found = counts.counts.find(product);
    return found == counts.counts.end() ? 0 : found->second;
}

void webRequest_AddFixtures::handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                                           void const*)
{
    if (!webZub::RemoteAccess::Get().Admit(request, response))
        return;
    Comm::Database& show = *Lumadex::Database::Get();
    // Opened before the body is read, so that every failure below, a malformed body included, ends
    // in the same cancel.
    Comm::EditControl session(show);
    try {
        QVariantMap body;
        try {
            // The parser throws a plain string. It is rewrapped because the outer handler catches
            // only ScheduleFailure.
            body = buildMapFromJsonRequest(request);
        } catch (std::string const& refused) {
            throw ScheduleFailure{refused};
        }
        webZub::ScheduleRequest wanted;
        if (char const* const refused = wanted.Read(body))
            throw ScheduleFailure{refused};
        unsigned int added = 0;
        for (QVariant const& element : wanted.list) {
            unsigned int product = 0;
            unsigned int count = 0;
            if (char const* const refused = webZub::ScheduleRequest::ReadElement(element, product, count))
                throw ScheduleFailure{refused};
            // Through the session: an earlier element of the same product counts.
            webZub::ProductCounts const counts = ShowCounts(wanted.manufacturer, &session);
            auto const found = counts.counts.find(product);
            unsigned int const current = found == counts.counts.end() ? 0 : found->second;
            // The count is the total wanted, not the number to add. This test also has to come
            // before the subtractions below, which are unsigned and would wrap if count were the
            // smaller.
            if (count <= current)
                throw ScheduleFailure{"count must exceed current patch count"};
            // The limit holds over the whole request. With 9990 already added, 10 more pass and 11
            // are refused. Comparing with the remainder avoids a sum that could overflow, and the
            // remainder cannot wrap because added never exceeds the limit.
            if (count - current > webZub::ScheduleRequest::MaxNewFixtures - added)
                throw ScheduleFailure{"count too large"};
            added += count - current;
            unsigned int type = 0;
            // With no fixtures there is no entry in counts.types, so the type is copied from the
            // library, and Copy's result is the id to use in the show. Otherwise the entry exists,
            // since CountProducts fills both maps together.
            if (current == 0) {
                unsigned int const inLibrary = getTypeId(wanted.manufacturer, product);
                Comm::ServerRef const library = Library();
                type = Lumadex::Type::Copy(inLibrary, *library, show, false, Task::NullProgress);
                if (type == Comm::invalid_object_id)
                    throw ScheduleFailure{"Lumadex::Type::Copy failed"};
            } else {
                // The show's own type of the product: the lowest id its fixtures have.
                type = counts.types.at(product);
            }
            // User numbers continue from the current count: with 2 present and 5 wanted, this
            // creates 3, 4 and 5.
            for (unsigned int number = current + 1; number <= count; ++number)
                if (Lumadex::Fixture::Create(type, Lumadex::UserNum(number), show, Task::NullProgress) ==
                    Comm::invalid_object_id)
                    throw ScheduleFailure{"unable to create fixture"};
        }
        // Up to here the new types and fixtures exist only in the session. A failed commit is
        // handled like any other refusal.
        if (!session.Commit(throw_off, Task::NullProgress))
            throw ScheduleFailure{"commit failed"};
        QVariantMap reply;
        reply["status"] = QString::fromLatin1("ok");
        respondOkJSON(response, reply);
    } catch (ScheduleFailure const& failure) {
        // Drops the types and fixtures made for earlier elements too, so a request is never half
        // applied.
        session.Cancel();
        webZub::RespondScheduleFailure(response, failure.text.c_str(), webZub::AddFixturesLogContext());
    }
}
