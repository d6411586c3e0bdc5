#include "lightinglayer/lumadex/library/lumadex_type.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_database.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/server/comm_server.h"

#include <bitset>

namespace Lumadex {

namespace {

// The types array: the all-types id reserved, the whole array in one file.
class TypeSchema : public OneFileSchema {
public:
    using OneFileSchema::OneFileSchema;

    bool Initialize(Comm::Server& server) const override
    {
        return ReserveObjectId(server, Type::ArrayId, Type::AllTypes, TypeLogContext(), Os::Log::Error,
                               "Cannot map TypeId::ALL");
    }
};

} // namespace

Os::Log::Context const& TypeLogContext()
{
    static Os::Log::Context const context("Type", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::counted_ref<Comm::Array> Type::parray;

Comm::SchemaRef Type::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<TypeSchema>(ArrayId);
    return schema;
}

unsigned short Type::FindFreeUserProductId(Comm::Database const& database)
{
    Comm::ArrayRef const types = database.GetArray(ArrayId);
    if (!types) {
        OS_LOG(TypeLogContext(), Os::Log::Error, "Type array not found");
        return NoProductId;
    }
    std::bitset<256> used;
    Comm::EditIterator<Type> it(types);
    Comm::ObjectIsType<Type> const ofType;
    while (it.next(ofType, throw_off))
        if (it->manuUid == ManufacturerInfo::UserId && it->prodUid < used.size())
            used.set(it->prodUid);
    for (unsigned short id = 0; id < used.size(); ++id)
        if (!used.test(id))
            return id;
    OS_LOG(TypeLogContext(), Os::Log::Error, "No free product ID left for user types");
    return NoProductId;
}

void TypeLinkControl() {}

xtti::member_map const Type::member_list = XTTI_MEMBERS(
    Type, XTTI_MEMBER(manuUid, 20, 221), XTTI_MEMBER(prodUid, 20, 222), XTTI_MEMBER(z2prodUid, 20, 2117),
    XTTI_MEMBER(configUid, 17, 223), XTTI_MEMBER(firmwareUid, 17, 1056), XTTI_MEMBER(revisionUid, 17, 1057),
    XTTI_MEMBER(status, 828, 1393), XTTI_MEMBER(name, 34, 220), XTTI_MEMBER(notes, 27, 1392),
    XTTI_MEMBER(isConventional, 18, 224), XTTI_MEMBER(isAccessory, 18, 1082), XTTI_MEMBER(defaultIconSize, 1639, 3247),
    XTTI_MEMBER(defaultIconImage, 1640, 3248), XTTI_MEMBER(protocols, 269, 3132), XTTI_MEMBER(outputsU, 17, 3135),
    XTTI_MEMBER(personalityIDs, 1611, 3258), XTTI_BASE(ShowItem, ShowItem::TypeCode, 225, L"ShowItem"));

} // namespace Lumadex

// Codes, names and values are shared by every stored library and show.
XTTI_ENUM(TypeStatus, Lumadex::TypeStatus, 828, "TypeStatus", 0, 0, 0, L"Alpha", L"Beta", L"Release", L"User");
XTTI_ENUM(FixtureIconSize, Lumadex::FixtureIconSize, 1639, "FixtureIconSize", 0, 0, 0, L"Small", L"Medium", L"Large");
XTTI_ENUM(FixtureIconImage, Lumadex::FixtureIconImage, 1640, "FixtureIconImage", 0, 0, 0, L"Par 1", L"Par 2",
          L"Profile 1", L"Profile 2", L"Profile 3", L"Profile 4", L"Scoop", L"Wash", L"Moving Circle", L"Moving Mirror",
          L"Moving Oct", L"Moving Oval", L"Moving Rect", L"Moving Rounded", L"Moving Wash", L"Effect", L"Fog", L"Media",
          L"Strobe", L"Circle", L"Rect", L"Strip", L"Square", L"Trapezoid", L"Triangle");
XTTI_CLASS(Type, Lumadex::Type, 267, "Type", Lumadex::Type::member_list, heap);
