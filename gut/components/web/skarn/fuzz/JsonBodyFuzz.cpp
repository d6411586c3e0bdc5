// JSON bodies of requests: any bytes, read as a handler reads them.

#include "system/qorlib/qtjson.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/webrequest_base.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const body(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    try {
        QMap<QString, QVariant> const map = webRequest_Base::parseJsonBody(body);
        bool written = false;
        // Writing the map back walks every parsed value; whether it succeeded is not checked.
        QtJson::serialize(QVariant(map), written);
    } catch (std::string const& text) {
        // Only a std::string is caught, so an exception of another type ends the run as a crash.
        testsupport::fuzz::Check(text == "JSON parse failed", "the one refusal");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("object",
              QtJson::serialize(QVariantMap{{"key", "Go"}, {"level", 0.5}, {"list", QVariantList{1, "\xC3\xA9"}}})
                  .toStdString());
    // An array is valid JSON but not an object, and the next seed ends inside a list.
    seeds.Add("array", "[1, 2, 3]");
    seeds.Add("cut", "{\"a\": [1, ");
}
