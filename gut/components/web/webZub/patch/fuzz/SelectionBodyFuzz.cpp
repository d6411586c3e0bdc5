// Selection bodies of the patch tasks: any bytes, read as the handlers read
// them; ids come back only when every element was an unsigned number.

#include "system/qorlib/qtjson.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/webrequest_base.h"
#include "web/webZub/patch/selection_body.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // This constructor copies the bytes, so the parser works on memory of its own and not on the
    // fuzzer's buffer.
    QByteArray const body(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    QVariantMap map;
    try {
        map = webRequest_Base::parseJsonBody(body);
    } catch (std::string const&) {
        // A body refused with a text is a normal end of the run; an exception of another type is
        // not caught and would stop the fuzzer.
        return 0;
    }
    std::vector<unsigned int> ids;
    char const* const refused = webZub::ReadFixtureIds(map, ids);
    testsupport::fuzz::Check(!refused || (std::strcmp(refused, webZub::BadFixtureIds) == 0 && ids.empty()),
                             "a refusal selects nothing");
    if (!refused) {
        // When "fixtures" is absent, the invalid QVariant gives an empty list, which matches the
        // empty ids.
        QVariantList const list = map.value("fixtures").toList();
        testsupport::fuzz::Check(ids.size() == static_cast<std::size_t>(list.size()), "an id for every element");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("ids", QtJson::serialize(QVariantMap{{"fixtures", QVariantList{12, 14}}}).toStdString());
    seeds.Add("texts", QtJson::serialize(QVariantMap{{"fixtures", QVariantList{"7", 3.0}}}).toStdString());
    // The first element is accepted and the second refused, so this seed reaches the step that
    // discards ids already read.
    seeds.Add("refused", QtJson::serialize(QVariantMap{{"fixtures", QVariantList{"12", QVariantMap()}}}).toStdString());
    seeds.Add("empty", "{}");
}
