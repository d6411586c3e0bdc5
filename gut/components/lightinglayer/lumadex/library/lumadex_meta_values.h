#pragma once

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_dmx.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The fixture library's array of that id, empty when there is none: a hook
// of this layer that show/, which opens the library, fills when the library
// loads; unfilled, no array.
extern Comm::ArrayRef (*fixtureLibraryArray)(unsigned int arrayId);

} // namespace Lumadex

// Single values of the kinds a definition is made of, for programs that
// handle them through the registry.

class FBChannel {
public:
    static constexpr xtti::type_code TypeCode = 1026;
    static xtti::member_map const member_list;
    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int chanNum = 0xFFFFFFFF;
    unsigned int attachedChanNum = 0xFFFFFFFF;
};

class FBDmxRange {
public:
    static constexpr xtti::type_code TypeCode = 1027;
    static xtti::member_map const member_list;
    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int field1 = 0xFFFFFFFF;
    unsigned int field2 = 0xFFFFFFFF;
    bool isNonAsserting = false;
    bool isDisallowed = false;
};

class FBFunction {
public:
    static constexpr xtti::type_code TypeCode = 1028;
    static xtti::member_map const member_list;

    explicit FBFunction(unsigned int id = 0xFFFFFFFF, bool current = true) : funcId(id), inCurrentDatabase(current) {}

    // From the current show's functions, or else the fixture library's;
    // empty for none, for an object of another class and for no show.
    Comm::ConstObjectRef<Lumadex::Function> GetFunction() const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int funcId;
    // Not stored.
    bool inCurrentDatabase;
};

class FBFeature {
public:
    static constexpr xtti::type_code TypeCode = 1029;
    static xtti::member_map const member_list;
    unsigned GetTypeCode_private() const { return TypeCode; }

    unsigned int featureId = 0xFFFFFFFF;
    unsigned int funcId = 0xFFFFFFFF;
    // Not stored, and read by nothing.
    bool inCurrentDatabase = true;
};

class FBActValRange {
public:
    static constexpr xtti::type_code TypeCode = 1030;
    static xtti::member_map const member_list;

    explicit FBActValRange(unsigned int unit = 0xFFFFFFFF, bool current = true)
        : unitId(unit), inCurrentDatabase(current)
    {}

    // As FBFunction::GetFunction, from the units.
    Comm::ConstObjectRef<Lumadex::Unit> GetUnit() const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    Lumadex::ActValRange actValRange;
    unsigned int unitId;
    Lumadex::ActValRange offsetActValRange;
    // Not stored.
    bool inCurrentDatabase;
};

class FBQualifier {
public:
    static constexpr xtti::type_code TypeCode = 1062;
    static xtti::member_map const member_list;
    unsigned GetTypeCode_private() const { return TypeCode; }

    Lumadex::DmxQualifier qualifier;
};

XTTI_DECLARE(FBChannel);
XTTI_DECLARE(FBDmxRange);
XTTI_DECLARE(FBFunction);
XTTI_DECLARE(FBFeature);
XTTI_DECLARE(FBActValRange);
XTTI_DECLARE(FBQualifier);
