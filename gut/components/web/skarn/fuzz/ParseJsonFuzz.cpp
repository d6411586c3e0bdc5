// Text messages of web sockets: any bytes, read as a service reads them.

#include "system/qorlib/qtjson.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/websocket_base.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The parser is given c_str(), so it sees the text only up to the first zero byte.
    std::string const text(reinterpret_cast<char const*>(data), size);
    QMap<QString, QVariant> map{{"before", 1}};
    bool const ok = webSocket_Base::parseJSON(text.c_str(), map);
    // A failed parse must still have dropped the key put in beforehand. Success is not checked for
    // it, since the text may itself hold "before".
    testsupport::fuzz::Check(ok || !map.contains("before"), "the map is replaced");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("fader", QtJson::serialize(QVariantMap{{"fader", 3}, {"value", 0.75}}).toStdString());
    seeds.Add("text", QtJson::serialize(QVariantMap{{"text", QString::fromUtf8("h\xC3\xA9llo")}}).toStdString());
    seeds.Add("nested", "{\"a\": {\"b\": [true, false, null]}}");
}
