#pragma once

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/resources/lumadex_curve_item.h"
#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"

namespace Lumadex {

// A conversion curve: a level mapped through a curve, filed by number in
// its directory. Curve 1 is built in; users add theirs from 2 up.
class ConvCurve : public CurveItem<ConvCurve> {
public:
    static constexpr xtti::type_code TypeCode = 349;
    static constexpr unsigned int ArrayId = 17;
    static constexpr unsigned int DirectoryObject = 11;
    static constexpr unsigned int BuiltInId = 1;

    using CurveItem::CurveItem;
    ~ConvCurve() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // How the conversion tables are rebuilt.
    static TableKindInfo const tableKind;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    static xtti::member_map const member_list;
};

// The directory of the conversion curves: object 11 of the directories.
class ConvCurveDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 351;

    ConvCurveDirectory() : PublicDirectory(ConvCurve::ArrayId, DirectoryId(1, ConvCurve::DirectoryObject), L"Concurve")
    {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Language text 957.
    static qor::gstring GetUserName();

    static xtti::member_map const member_list;
};

// "ConvCurve" below "Lumadex".
Os::Log::Context const& ConvCurveLogContext();

// Keeps the unit and its registrations linked.
void ConvCurveLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ConvCurve);
XTTI_DECLARE(Lumadex::ConvCurveDirectory);
