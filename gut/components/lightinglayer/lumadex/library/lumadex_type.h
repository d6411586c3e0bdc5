#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <set>

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

namespace Lumadex {

// How far a fixture definition has come.
enum TypeStatus : std::int32_t {
    TypeStatus_Alpha = 0,
    TypeStatus_Beta = 1,
    TypeStatus_Release = 2,
    TypeStatus_User = 3,
    // The bound the fixture-type compiler checks the stored status against.
    TypeStatus_MAX = 4,
};

enum FixtureIconSize : std::int32_t {
    FixtureIconSize_Small = 0,
    FixtureIconSize_Medium = 1,
    FixtureIconSize_Large = 2,
};

// The pictures plots draw fixtures with.
enum FixtureIconImage : std::int32_t {
    FixtureIconImage_Par1 = 0,
    FixtureIconImage_Par2,
    FixtureIconImage_Profile1,
    FixtureIconImage_Profile2,
    FixtureIconImage_Profile3,
    FixtureIconImage_Profile4,
    FixtureIconImage_Scoop,
    FixtureIconImage_Wash,
    FixtureIconImage_MovingCircle,
    FixtureIconImage_MovingMirror,
    FixtureIconImage_MovingOct,
    FixtureIconImage_MovingOval,
    FixtureIconImage_MovingRect,
    FixtureIconImage_MovingRounded,
    FixtureIconImage_MovingWash,
    FixtureIconImage_Effect,
    FixtureIconImage_Fog,
    FixtureIconImage_Media,
    FixtureIconImage_Strobe,
    FixtureIconImage_Circle,
    FixtureIconImage_Rect,
    FixtureIconImage_Strip,
    FixtureIconImage_Square,
    FixtureIconImage_Trapezoid,
    FixtureIconImage_Triangle,
};

// The head of one fixture model of a library or a show: manufacturer and
// product, configuration, release status, name and what plots draw it with.
// Its body (TypeBody) lives in the bodies array under the same id.
class Type : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 267;
    static constexpr unsigned int ArrayId = 12;
    // The id that stands for every type, kept out of the ids the array gives.
    static constexpr unsigned int AllTypes = 1022;
    // No product id left in the user's numbering.
    static constexpr unsigned short NoProductId = 0xFFFF;

    static xtti::member_map const member_list;

    Type() = default;
    Type(Type const&) = default;
    Type& operator=(Type const&) = default;
    ~Type() override = default;

    qor::gstring GetName() const override { return name; }
    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The lowest product id from 0 to 255 that no user-made type (of the
    // "User Created" manufacturer) uses in the database's types, as its
    // selected session sees them; NoProductId, logged, when all are taken
    // or the database has no types array: a caller must not take it as an id.
    static unsigned short FindFreeUserProductId(Comm::Database const& database);

    // Copies the source's type `typeId` into the target's selected session:
    // the type with its manufacturer translated into the target's table
    // (and, for a user-made type when asked, a free product id), its stored
    // definition, its parameters with their functions and units, its
    // preview package and its body, all three under one new id, which it
    // returns; 0xFFFFFFFF on failure, with the session as the copy found it
    // (what the copy added or changed before it failed is undone, and only
    // that).
    static unsigned int Copy(unsigned int typeId, Comm::Database& source, Comm::Database& target, bool newUserProductId,
                             Task::Progress& progress);

    // The process's one schema of the types array, made on the first call.
    static Comm::SchemaRef GetSchema();

    // The types of the current show; set and released with the show's array
    // pointers.
    static qor::counted_ref<Comm::Array> parray;

    unsigned short manuUid = 0;
    unsigned short prodUid = 0;
    unsigned short z2prodUid = 0xFFFF;
    unsigned char configUid = 0;
    unsigned char firmwareUid = 0;
    unsigned char revisionUid = 0;
    TypeStatus status = TypeStatus_Alpha;
    qor::gstring name;
    qor::gstring notes;
    bool isConventional = false;
    bool isAccessory = false;
    FixtureIconSize defaultIconSize = FixtureIconSize_Medium;
    FixtureIconImage defaultIconImage = FixtureIconImage_Circle;
    qor::vector<qor::gstring> protocols;
    unsigned char outputsU = 0;
    std::set<qor::gstring> personalityIDs;
};

// "Type" below "Lumadex".
Os::Log::Context const& TypeLogContext();

// Keeps this unit's registrations linked, the bodies' included.
void TypeLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::TypeStatus);
XTTI_DECLARE(Lumadex::FixtureIconSize);
XTTI_DECLARE(Lumadex::FixtureIconImage);
XTTI_DECLARE(Lumadex::Type);
