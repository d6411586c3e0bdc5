// Any query of a thumbnail request, through its checks and into its key.

#include "gearbox/thumbnail/thumbnail_query.h"
#include "gearbox/thumbnail/web_thumbnail_request.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "web/skarn/webrequest_base.h"

#include <string>

// Reads each input twice, once as a CITP query and once as an HTTP one. A refusal thrown as text
// is a valid outcome; an exception of a type not caught here leaves the function and stops the
// fuzzer.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const query(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    ThumbnailService::NameValueMap map;
    webRequest_Base::parseQuery(query, map);
    // Copied before the CITP reader is given the map, so that nothing it does there can change
    // what the HTTP reader sees.
    ThumbnailService::NameValueMap httpMap = map;
    try {
        ThumbnailService::CitpThumbnailQuery const read = ThumbnailService::ReadCitpQuery(map);
        testsupport::fuzz::Check(read.msex <= 2, "MSEX 1.0 to 1.2");
        testsupport::fuzz::Check(read.libraryType >= 1 && read.libraryType <= 9, "library type 1 to 9");
        testsupport::fuzz::Check(read.isElement == (map.count("element") == 1), "element only when asked");
        std::string key;
        // A query without an element is keyed under the Library value, so the suffix check below
        // holds for both kinds of request.
        std::uint32_t const element = read.isElement ? read.element : ThumbnailService::WebThumbnailRequest::Library;
        std::string const copy =
            ThumbnailService::WebThumbnailRequest::buildKey(key, read.server, read.libraryId, element);
        testsupport::fuzz::Check(copy == key, "the key is returned");
        std::string const suffix = "_" + std::to_string(element);
        testsupport::fuzz::Check(key.size() >= suffix.size() &&
                                     key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0,
                                 "the key ends in the element");
    } catch (char const*) {
    } catch (std::string const& text) {
        // A std::string must name the missing argument, while a char const* above is accepted
        // whatever it says.
        testsupport::fuzz::Check(text.rfind("required argument ", 0) == 0, "a missing value is named");
    }
    try {
        ThumbnailService::ReadHttpQuery(httpMap);
    } catch (std::string const& text) {
        testsupport::fuzz::Check(text.rfind("required argument ", 0) == 0, "a missing value is named");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("library", std::string("server=10.0.0.20:4811&msex=1.2&libid=1,2,0,0&libtype=1"));
    seeds.Add("element", std::string("server=10.0.0.20:4811&msex=2&libid=1,2,3,4&libtype=1&element=7&format=PNG"));
    // Edge values together: 65616 is 65536 + 80 and so does not fit 16 bits, the height is no
    // number, the library type is the highest allowed and the element is present but empty.
    seeds.Add("wide", std::string("server=a&msex=1.0&libid=5&libtype=9&width=65616&height=x&element="));
    // Folder 257 is 256 + 1, which would turn into 1 if it were cut to a byte.
    seeds.Add("http", std::string("server=127.0.0.1:8081&folder=257&file=2"));
}
