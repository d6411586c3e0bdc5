#pragma once

#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <set>

namespace Lumadex {

// The stored fixture definition of a type, under its type's archive id: what
// its author entered. Interim: the identification, documentation, status,
// footprint, protocols, outputs and personalities only; the patch points,
// DMX records, unused channels, input table and the compiler's working data
// come with the fixture-type compiler.
class MetaType : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1048;
    static constexpr unsigned int ArrayId = 40;
    static constexpr unsigned int NotSpecified = 0xFFFFFFFF;

    static xtti::member_map const member_list;

    MetaType() = default;
    MetaType(MetaType const&) = default;
    MetaType& operator=(MetaType const&) = default;
    ~MetaType() override = default;

    qor::gstring GetName() const override { return name; }
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    qor::gstring name;
    unsigned int manuId = NotSpecified;
    unsigned int productId = NotSpecified;
    unsigned int zub2productId = NotSpecified;
    unsigned int configId = NotSpecified;
    unsigned int firmwareId = NotSpecified;
    unsigned int revisionId = NotSpecified;
    qor::gstring author;
    qor::gstring dateModified;
    qor::gstring notes;
    TypeStatus status = TypeStatus_Alpha;
    unsigned int dmxFootprint = 0;
    qor::vector<qor::gstring> protocols;
    unsigned int outputs = 0;
    std::set<qor::gstring> personalityIDs;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MetaType);
