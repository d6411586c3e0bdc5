#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A named query text that the show keeps, numbers and replicates for the
// console application's reports; the show model never reads the text.
class ReportQuery : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1466;
    static constexpr unsigned int ArrayId = REPORT_QUERY_ID_SPACE;

    // Both texts empty, in no zone.
    ReportQuery() = default;
    ReportQuery(qor::gstring const& name, qor::gstring const& query) : query_string(query), query_name(name) {}
    ~ReportQuery() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    // Object 17 of the directories array.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 17); }

    qor::gstring query_string;
    qor::gstring query_name;

    static xtti::member_map const member_list;
};

// The directory of the report queries, object 17 of the directories array.
class ReportQueryDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 1467;
    static constexpr unsigned int ObjectId = 17;

    ReportQueryDirectory() : PublicDirectory(ReportQuery::ArrayId, DirectoryId(1, ObjectId), L"ReportQuery") {}
    ~ReportQueryDirectory() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// "ReportQuery", under the library's context.
Os::Log::Context const& ReportQueryLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ReportQuery);
XTTI_DECLARE(Lumadex::ReportQueryDirectory);
