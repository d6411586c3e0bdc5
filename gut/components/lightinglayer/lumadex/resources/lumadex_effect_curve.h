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

// An effect curve: the waveform of a running effect, filed by number in its
// directory. Curves 1 to 12 are built in; users add theirs from 13 up.
class EffectCurve : public CurveItem<EffectCurve> {
public:
    static constexpr xtti::type_code TypeCode = 365;
    static constexpr unsigned int ArrayId = 21;
    static constexpr unsigned int DirectoryObject = 13;
    static constexpr unsigned int BuiltInCount = 12;

    using CurveItem::CurveItem;
    ~EffectCurve() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // How the effect tables are rebuilt.
    static TableKindInfo const tableKind;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    static xtti::member_map const member_list;
};

// The directory of the effect curves: object 13 of the directories.
class EffectCurveDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 367;

    EffectCurveDirectory()
        : PublicDirectory(EffectCurve::ArrayId, DirectoryId(1, EffectCurve::DirectoryObject), L"Effect Curve")
    {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Language text 972.
    static qor::gstring GetUserName();

    static xtti::member_map const member_list;
};

// "EffectCurve" below "Lumadex".
Os::Log::Context const& EffectCurveLogContext();

// Keeps the unit and its registrations linked.
void EffectCurveLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::EffectCurve);
XTTI_DECLARE(Lumadex::EffectCurveDirectory);
