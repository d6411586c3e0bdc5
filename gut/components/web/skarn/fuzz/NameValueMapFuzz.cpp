// Query strings and form bodies from any browser: any bytes, read into a
// name-value map and masked for the log.

#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/webrequest_base.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const text(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    webRequest_Base::NameValueMap map;
    webRequest_Base::parseQuery(text, map);
    for (auto const& [name, value] : map) {
        testsupport::fuzz::Check(name.find('&') == std::string::npos, "names end at an ampersand");
        testsupport::fuzz::Check(value.find('\0') == std::string::npos, "values end at a zero byte");
    }
    QByteArray const masked = webRequest_Base::redactSecrets(text);
    webRequest_Base::NameValueMap shown;
    webRequest_Base::parseQuery(masked, shown);
    for (char const* secret : {"pin", "password"})
        if (auto found = shown.find(secret); found != shown.end() && map.count(secret) && !map.at(secret).empty())
            // A later item of the name without a value may leave it empty: nothing shows then either.
            testsupport::fuzz::Check(found->second == "****" || found->second.empty(), "secrets are masked");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("query", "a=1&b=%41%42&c+d=e+f&flag");
    seeds.Add("secrets", "user=me&pin=1234&password=p%40ss");
    seeds.Add("zero", std::string_view("v=ab\0cd&w=%00x", 14));
}
