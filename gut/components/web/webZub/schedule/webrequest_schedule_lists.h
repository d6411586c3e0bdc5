#pragma once

#include "web/skarn/webrequest_base.h"

#include <map>
#include <string>

namespace Comm {
class Database;
class EditSession;
} // namespace Comm

// "/zub/schedule/listmanufacturers": the manufacturers that have fixture
// types in the library, in the order of their names' code units.
class webRequest_ListManufacturers : public webRequest_Base {
public:
    explicit webRequest_ListManufacturers(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
};

// "/zub/schedule/listfixtures": one manufacturer's types in the library,
// each with the number of the show's fixtures of that manufacturer (matched
// by name) and product.
class webRequest_ListFixtures : public webRequest_Base {
public:
    explicit webRequest_ListFixtures(char const* path);
    void handleRequest(Tufao::HttpServerRequest* request, Tufao::HttpServerResponse* response,
                       void const* context) override;
};

namespace webZub {

// A refusal of a schedule request, answered { "error" : text, "status" : "fail" }.
struct ScheduleFailure {
    std::string text;
};

// The failure object answered, its JSON text logged at Error.
void RespondScheduleFailure(Tufao::HttpServerResponse* response, char const* text, Os::Log::Context const& log);

// The show's id of the library's manufacturer, by name; InvalidId for a
// name the show does not know.
unsigned int ShowManufacturerId(Comm::Database& library, Comm::Database& show, unsigned int libraryId,
                                char const* missingTables);

// Of the show's fixtures of the manufacturer, the number of each product,
// and the lowest type id of each product that a fixture has. Read through
// the session when one is given, so that what it added counts too.
struct ProductCounts {
    std::map<unsigned int, unsigned int> counts;
    std::map<unsigned int, unsigned int> types;
};
ProductCounts CountProducts(Comm::Database& show, Comm::EditSession* session, unsigned int showManufacturer,
                            char const* noFixtures, char const* noTypes);

} // namespace webZub
