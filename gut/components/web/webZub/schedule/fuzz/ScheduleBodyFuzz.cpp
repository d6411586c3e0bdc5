// Bodies of the schedule's add: any bytes, read as the handler reads them,
// the manufacturer, the list and each element in turn.

#include "system/qorlib/qtjson.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/webrequest_base.h"
#include "web/webZub/schedule/schedule_body.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // QByteArray takes a copy of the bytes, so parsing does not depend on the fuzzer's buffer
    // being terminated.
    QByteArray const body(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    QVariantMap map;
    try {
        map = webRequest_Base::parseJsonBody(body);
    } catch (std::string const&) {
        return 0;
    }
    webZub::ScheduleRequest request;
    // A non-null result is a refusal, which is an ordinary outcome for random bytes. Only an
    // accepted body goes on to the check that its list has elements.
    if (request.Read(map))
        return 0;
    testsupport::fuzz::Check(!request.list.isEmpty(), "a list read is not empty");
    // Stops at the first refused element, as the handler does.
    for (QVariant const& element : request.list) {
        unsigned int product = 0;
        unsigned int count = 0;
        if (webZub::ScheduleRequest::ReadElement(element, product, count))
            break;
    }
    return 0;
}

// The seeds reach different depths: "add" is read to its end, "texts" gives its numbers as strings
// and is refused for the missing count, and "nolist" is refused before any element.
void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    QVariantMap element;
    element["id"] = 7;
    element["count"] = 4;
    seeds.Add("add",
              QtJson::serialize(QVariantMap{{"manufacturer", 4}, {"list", QVariantList{element}}}).toStdString());
    seeds.Add("texts",
              QtJson::serialize(QVariantMap{{"manufacturer", "4"}, {"list", QVariantList{QVariantMap{{"id", "7"}}}}})
                  .toStdString());
    seeds.Add("nolist", "{\"manufacturer\": 4}");
}
