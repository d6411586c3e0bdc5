// The palettes' start-up: what every show holds of them, made where it is
// missing.

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/fixed.h"

#include <initializer_list>
#include <vector>

namespace Lumadex {

namespace {

constexpr unsigned int kind_directories_array = 1;
constexpr unsigned int highlight_name_text = 90;
constexpr unsigned int first_effect_name_text = 1407;
constexpr unsigned int effect_period = 768;
constexpr unsigned int whole_cycle = 0x10000;
// An actual value has 14 fraction bits.
constexpr int actual_one = 16384;

// One element of a built-in effect palette: a value, or an effect of a
// curve with its size and the offset as a 16-bit fraction of a cycle.
struct EffectElement {
    bool effect;
    unsigned int function;
    unsigned int curve;
    int amount;
    unsigned int unit;
    unsigned int offset;
};

EffectElement Value(unsigned int function, int value, unsigned int unit)
{
    return {false, function, 0, value, unit, 0};
}

EffectElement Effect(unsigned int function, unsigned int curve, int size, unsigned int unit, unsigned int offset = 0)
{
    return {true, function, curve, size, unit, offset};
}

struct EffectPalette {
    unsigned int kind;
    std::vector<EffectElement> elements;
};

constexpr unsigned int E = Kind::Effects;
constexpr unsigned int I = Kind::Intensity;
constexpr unsigned int C = Kind::Colour;
constexpr unsigned int B = Kind::Beam;

// Built afresh on each start-up, as the offsets are divisions.
std::vector<EffectPalette> EffectPalettes()
{
    unsigned int const o270 = UDivUIRes16(6, 8);
    unsigned int const o90 = UDivUIRes16(2, 8);
    unsigned int const o45 = UDivUIRes16(1, 8);
    unsigned int const o120 = UDivUIRes16(8, 24);
    unsigned int const o240 = UDivUIRes16(16, 24);
    // The colour chases: three colour functions, each at a value, two of
    // them moving.
    auto colours = [](std::initializer_list<EffectElement> elements) { return std::vector<EffectElement>(elements); };
    return {
        {E, {Effect(2, 1, 6, 1), Effect(3, 1, 6, 1, o270)}},
        {E, {Effect(2, 1, 6, 1), Effect(3, 1, 6, 1, o90)}},
        {E, {Effect(2, 4, 6, 1), Effect(3, 4, 6, 1, o270)}},
        {E, {Effect(2, 4, 6, 1), Effect(3, 4, 6, 1, o90)}},
        {E, {Effect(2, 3, 6, 1), Effect(3, 3, 6, 1, o270)}},
        {E, {Effect(2, 3, 6, 1), Effect(3, 3, 6, 1, o90)}},
        {E, {Effect(3, 1, 90, 1)}},
        {E, {Effect(1, 7, 100, 0, o45), Effect(3, 5, 90, 1)}},
        {E, {Effect(1, 7, 100, 0, o45), Effect(3, 6, 90, 1)}},
        {E, {Effect(1, 7, 100, 0, o270)}},
        {E, {Effect(1, 8, 100, 0, o270)}},
        {I | E, {Value(1, 50, 0), Effect(1, 3, 25, 0, o270)}},
        {E, {Value(1, 50, 0), Effect(1, 4, 50, 0, o270)}},
        {E, {Value(1, 50, 0), Effect(1, 1, 50, 0, o270)}},
        {C | E,
         colours({Value(9, 0, 0), Effect(9, 7, 100, 0), Value(10, 0, 0), Effect(10, 7, 100, 0), Value(11, 0, 0)})},
        {C | E,
         colours({Value(9, 0, 0), Value(10, 0, 0), Effect(10, 7, 100, 0), Value(11, 0, 0), Effect(11, 7, 100, 0)})},
        {C | E,
         colours({Value(9, 0, 0), Effect(9, 7, 100, 0), Value(10, 0, 0), Value(11, 0, 0), Effect(11, 7, 100, 0)})},
        {C | E,
         colours({Value(9, 0, 0), Effect(9, 8, 100, 0), Value(10, 0, 0), Effect(10, 8, 100, 0), Value(11, 0, 0)})},
        {C | E,
         colours({Value(9, 0, 0), Value(10, 0, 0), Effect(10, 8, 100, 0), Value(11, 0, 0), Effect(11, 8, 100, 0)})},
        {C | E,
         colours({Value(9, 0, 0), Effect(9, 8, 100, 0), Value(10, 0, 0), Value(11, 0, 0), Effect(11, 8, 100, 0)})},
        {C | E,
         colours({Value(9, 50, 0), Effect(9, 4, 25, 0), Value(10, 50, 0), Effect(10, 4, 25, 0), Value(11, 0, 0)})},
        {C | E,
         colours({Value(9, 0, 0), Value(10, 50, 0), Effect(10, 4, 25, 0), Value(11, 50, 0), Effect(11, 4, 25, 0)})},
        {C | E,
         colours({Value(9, 50, 0), Effect(9, 4, 25, 0), Value(10, 0, 0), Value(11, 50, 0), Effect(11, 4, 25, 0)})},
        {C | E,
         colours({Value(9, 50, 0), Effect(9, 4, 25, 0, o90), Value(10, 50, 0), Effect(10, 4, 25, 0), Value(11, 0, 0)})},
        {C | E, colours({Value(9, 0, 0), Value(10, 50, 0), Effect(10, 4, 25, 0), Value(11, 50, 0),
                         Effect(11, 4, 25, 0, o90)})},
        {C | E,
         colours({Value(9, 50, 0), Effect(9, 4, 25, 0, o90), Value(10, 0, 0), Value(11, 50, 0), Effect(11, 4, 25, 0)})},
        {C | E, colours({Value(9, 50, 0), Effect(9, 4, 25, 0, o120), Value(10, 50, 0), Effect(10, 4, 25, 0, o240),
                         Value(11, 50, 0), Effect(11, 4, 25, 0)})},
        {E, {Effect(63, 7, 100, 0, o270)}},
        {E, {Effect(63, 8, 100, 0, o270)}},
        {B | E, {Value(63, 50, 0), Effect(63, 4, 25, 0, o270)}},
    };
}

struct KindDirectory {
    unsigned int id;
    char const* name;
    PublicDirectory* (*make)();
};

template <class D>
PublicDirectory* Make()
{
    return new D;
}

KindDirectory const kind_directories[] = {
    {IntensityDirectory::DirectoryObject, "Intensity", &Make<IntensityDirectory>},
    {PositionDirectory::DirectoryObject, "Position", &Make<PositionDirectory>},
    {ColourDirectory::DirectoryObject, "Colour", &Make<ColourDirectory>},
    {BeamDirectory::DirectoryObject, "Beam", &Make<BeamDirectory>},
    {EffectDirectory::DirectoryObject, "Effect", &Make<EffectDirectory>},
};

bool Refuse(char const* text)
{
    OS_LOG(PaletteLogContext(), Os::Log::Error, text);
    return false;
}

bool AddUnder(Comm::Array& array, unsigned int id, Comm::Object* object)
{
    Comm::object_reference at;
    at.id = id;
    return array.AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off);
}

class PaletteSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;

private:
    struct Arrays {
        Comm::ArrayRef heads;
        Comm::ArrayRef bodies;
        Comm::ArrayRef units;
        Comm::ArrayRef directories;
    };

    static bool CreatePlotRef(Arrays const& arrays);
    // False on a failed add, which stops the start-up; `complete` turns
    // false for a body left out as its units are missing.
    static bool CreateEffect(Arrays const& arrays, bool& complete);
    static bool CreateHighlight(Arrays const& arrays);
    static bool CreateDirectories(Comm::Server& server, Arrays const& arrays);
    // The body of the built-in palette, none where a unit is missing.
    static PaletteBody* MakeEffectBody(Arrays const& arrays, EffectPalette const& palette);
};

bool PaletteSchema::Initialize(Comm::Server& server) const
{
    Arrays const arrays{server.GetArray(Palette::ArrayId), server.GetArray(PaletteBody::ArrayId),
                        server.GetArray(Unit::ArrayId), server.GetArray(kind_directories_array)};
    if (!arrays.heads)
        return Refuse("Palette array not found");
    if (!arrays.bodies)
        return Refuse("PaletteBody array not found");
    if (!arrays.units)
        return Refuse("Unit array not found");
    if (!arrays.directories)
        return Refuse("Directory array not found");
    bool complete = true;
    if (!CreatePlotRef(arrays) || !CreateEffect(arrays, complete) || !CreateHighlight(arrays))
        return false;
    return CreateDirectories(server, arrays) && complete;
}

bool PaletteSchema::CreatePlotRef(Arrays const& arrays)
{
    if (arrays.heads->GetObject(Palette::IndexId, throw_off))
        return true;
    arrays.heads->RemoveObject(Palette::IndexId, throw_off);
    if (AddUnder(*arrays.heads, Palette::IndexId, new PalettePlotRefIndex))
        return true;
    OS_LOG(PaletteLogContext(), Os::Log::Error, "Palette head add for ID " << Palette::IndexId << " failed");
    return false;
}

PaletteBody* PaletteSchema::MakeEffectBody(Arrays const& arrays, EffectPalette const& palette)
{
    PackBuilder<Lkel> builder;
    for (EffectElement const& row : palette.elements) {
        Comm::ConstObjectRef<Unit> const unit(arrays.units->GetObject(row.unit, throw_off));
        if (!unit) {
            OS_LOG(PaletteLogContext(), Os::Log::Error, "Unit ID " << row.unit << " not found");
            return nullptr;
        }
        Lkel element;
        element.Header().Set(LkelBasicData::NO_TIMING, row.effect ? LkelBasicData::EFFECT : LkelBasicData::VALUE,
                             LkelBasicData::NO_FANNING, LkelBasicData::GlobalTarget, row.function, 0xFFFFFFFF,
                             0xFFFFFFFF, 0xFFFFFFFF);
        if (row.effect) {
            element.SetSetting(Lkel::Effect::LayerId, 1);
            element.SetSetting(Lkel::Effect::CurveId, row.curve);
            element.SetSetting(Lkel::Effect::Size, unit->ActVal2UnitRange(row.amount * actual_one));
            LkelEffectData::SetTiming(element.PSetting(), effect_period, row.offset, whole_cycle);
        } else {
            element.SetSetting(Lkel::Value::Data, unit->ActVal2UnitVal(row.amount * actual_one));
        }
        builder.Append(element);
    }
    auto* body = new PaletteBody;
    builder.Finish(body->look.progPack);
    body->look.hasGreedy = true;
    return body;
}

bool PaletteSchema::CreateEffect(Arrays const& arrays, bool& complete)
{
    std::vector<EffectPalette> const palettes = EffectPalettes();
    for (unsigned int n = 0; n < palettes.size(); ++n) {
        unsigned int const id = Palette::FirstDynamicId + n;
        if (!arrays.heads->GetObject(id, throw_off)) {
            auto* head = new Palette(DirectoryItemInit{first_effect_name_text + n, n + 1, 0, 0},
                                     EffectDirectory::DirectoryObject);
            head->kind = Kind(palettes[n].kind);
            head->isGreedy = true;
            if (!AddUnder(*arrays.heads, id, head)) {
                OS_LOG(PaletteLogContext(), Os::Log::Error, "Palette ID " << id << " add failed");
                return false;
            }
        }
        if (arrays.bodies->GetObject(id, throw_off))
            continue;
        PaletteBody* const body = MakeEffectBody(arrays, palettes[n]);
        if (!body) {
            complete = false;
            continue;
        }
        if (!AddUnder(*arrays.bodies, id, body)) {
            OS_LOG(PaletteLogContext(), Os::Log::Error, "Palette body ID " << id << " add failed");
            return false;
        }
    }
    return true;
}

bool PaletteSchema::CreateHighlight(Arrays const& arrays)
{
    if (!arrays.heads->GetObject(Palette::HighlightId, throw_off)) {
        arrays.heads->RemoveObject(Palette::HighlightId, throw_off);
        auto* head =
            new Palette(DirectoryItemInit{highlight_name_text, 0xFFFFFFFF, 0xFFFFFFFF, 0}, Palette::NoDirectory);
        if (!AddUnder(*arrays.heads, Palette::HighlightId, head))
            return Refuse("Palette Lumadex::PaletteId::HIGHLIGHT_ID add failed");
    }
    if (arrays.bodies->GetObject(Palette::HighlightId, throw_off))
        return true;
    if (AddUnder(*arrays.bodies, Palette::HighlightId, new PaletteBody))
        return true;
    return Refuse("Highlight palette body add failed");
}

bool PaletteSchema::CreateDirectories(Comm::Server& server, Arrays const& arrays)
{
    for (KindDirectory const& kind : kind_directories) {
        // A stranger in the directory's place is left as it is: binding and
        // refreshing another class would lose its data.
        if (char const* const failure =
                DirectorySetUpFailure(SetUpPublicDirectory(*arrays.directories, kind.id, server, kind.make))) {
            OS_LOG(PaletteLogContext(), Os::Log::Error, kind.name << failure);
            return false;
        }
        Comm::EditSession session(server);
        Directory::refresh(&session, DirectoryId(kind_directories_array, kind.id));
    }
    return true;
}

} // namespace

Comm::SchemaRef Palette::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<PaletteSchema>(ArrayId);
    return schema;
}

} // namespace Lumadex
