/*
 * Points the show classes' static parray members at the arrays of the current show, answers which
 * head and body arrays belong together, and keeps watches on the group and palette bodies for the
 * resolved caches. Both the setting and the releasing of the pointers run over one table, so a
 * class listed there takes part in both. The order of calls matters: the database opens, the
 * pointers are set, and only then can the resolved spaces start, since their transponders are
 * built from two of those pointers.
 */
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_mod_stamp_transponder.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_macro.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_view_item.h"
#include "system/qorlib/ptr.h"

namespace Lumadex {

namespace {

// Holds the address of a class's static pointer, not its value, so the table can be constant while
// the pointers change with each show.
struct StaticArray {
    qor::counted_ref<Comm::Array>* pointer;
    unsigned int array;
};

// In the order they are set.
StaticArray const static_arrays[] = {
    {&ConvCurve::parray, 17},
    {&ConvTable::parray, 18},
    {&CrossfadeTable::parray, 20},
    {&CrossfadePath::parray, 19},
    {&CueBody::parray, 23},
    {&Cue::parray, 3},
    {&Cuelist::parray, 2},
    {&MacroStep::parray, 41},
    {&Macro::parray, 42},
    {&Curve::parray, 16},
    {&EffectCurve::parray, 21},
    {&EffectTable::parray, 22},
    {&Fixture::parray, 13},
    {&Function::parray, 11},
    {&Group::parray, 6},
    {&GroupBody::parray, 26},
    {&Library::parray, 33},
    {&MasterDescriptor::parray, 31},
    {&Page::parray, 8},
    {&PaletteBody::parray, 24},
    {&Palette::parray, 4},
    {&Parameter::parray, 15},
    {&PublicDirectory::parray, 1},
    {&SceneBody::parray, 25},
    {&Scene::parray, 5},
    {&Security::parray, 32},
    {&ShowSecurityGroup::parray, 28},
    {&Type::parray, 12},
    {&TypeBody::parray, 36},
    {&MetaType::parray, 40},
    {&Unit::parray, 14},
    {&ViewItem::parray, 7},
    {&Preferences::parray, 35},
    {&PreferencesBody::parray, 39},
    {&Plot::parray, 49},
};

// Head arrays and their bodies.
struct ParallelSpace {
    // Each pair is stored once and read in both directions. The numbers follow no single offset: 3
    // goes with 23, but 12 goes with 36. A number may appear only once in the table, or the lookup
    // would stop at the first pair that has it.
    unsigned int head;
    unsigned int body;
};

constexpr ParallelSpace parallel_spaces[] = {{3, 23}, {4, 24}, {5, 25}, {6, 26}, {7, 27}, {12, 36}};

// Empty until InitialiseResolvedSpaces. CleanupResolvedSpaces empties them explicitly, so the
// watches do not last until the statics are destroyed at exit.
qor::ptr<ModStampTransponder<ResGroupBodyArray>> pGroupBodyTransponder;
qor::ptr<ModStampTransponder<ResPaletteBodyArray>> pPaletteBodyTransponder;

} // namespace

// Goes through the current database on every call instead of a kept pointer, so it needs no set-up
// by SetupStaticArrayPointers.
Comm::ArrayRef GetArray()
{
    return Database::Get()->GetArray(0);
}

// Compares both sides of each pair: 4 matches a head and gives 24, 24 matches a body and gives 4,
// and 40 matches neither and gives -1. Test for -1 before turning the result back into an unsigned
// array number.
int GetParallelSpace(unsigned int array)
{
    for (ParallelSpace const& space : parallel_spaces) {
        if (space.head == array)
            return static_cast<int>(space.body);
        if (space.body == array)
            return static_cast<int>(space.head);
    }
    return -1;
}

// Assigning drops the reference a pointer held before, so a second call moves the pointers on to
// the arrays of the show now open.
void SetupStaticArrayPointers()
{
    Comm::Database* const database = Database::Get();
    for (StaticArray const& s : static_arrays)
        *s.pointer = database->GetArray(s.array);
}

// These are counted references that keep the arrays alive, so ShowDatabaseInit calls this before
// it closes the database. Code that uses a parray afterwards finds it empty.
void CleanupStaticArrayPointers()
{
    for (StaticArray const& s : static_arrays)
        *s.pointer = nullptr;
}

// The caches are initialised before the watches exist, so a change reported by a new watch meets a
// cache that is ready.
void InitialiseResolvedSpaces()
{
    ResGroupBodyArray::Initialise(false);
    ResPaletteBodyArray::Initialise(false);
    pGroupBodyTransponder.reset(new ModStampTransponder<ResGroupBodyArray>(GroupBody::parray));
    pPaletteBodyTransponder.reset(new ModStampTransponder<ResPaletteBodyArray>(PaletteBody::parray));
}

// Runs in the opposite order: the watches go first, so that no change is passed on to a cache
// already cleaned up.
void CleanupResolvedSpaces()
{
    pGroupBodyTransponder.reset();
    pPaletteBodyTransponder.reset();
    ResGroupBodyArray::Cleanup();
    ResPaletteBodyArray::Cleanup();
}

} // namespace Lumadex
