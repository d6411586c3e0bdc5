/*
 * Sets up a database for a show by registering the show's schemas in one fixed order, and calls
 * the link-control functions of the units that make up the model. RegisterShowSchema walks a table
 * of functions and asks each for its schema when its turn comes, stopping at the first one
 * refused. LinkControl shares no data with it: it is a plain run of calls without arguments or
 * results. A new array needs a row in the table, while a new unit with a link-control function
 * needs a call in LinkControl.
 */
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/library/link/lumadex_link.h"
#include "lightinglayer/lumadex/library/link/lumadex_link_array.h"
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"
#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"
#include "lightinglayer/lumadex/network/lumadex_acn_output_priority_map.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_midi_options.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_batch_array.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_fx_timer_sync.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"
#include "lightinglayer/lumadex/programming/lumadex_look_builder.h"
#include "lightinglayer/lumadex/programming/lumadex_macro.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "lightinglayer/lumadex/programming/lumadex_mark.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_selection.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_time_code.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "lightinglayer/lumadex/show/lumadex_report_query_array.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_view_item.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "system/net/acn/acn_address.h"
#include "system/net/artnet/artnet_address.h"

namespace Lumadex {

namespace {

// The show's arrays in the order of their registration, which every show
// and every node share.
Comm::SchemaRef (*const show_schemas[])() = {
    &LogicalNodeArray::GetSchema,
    &PhysicalNodeArray::GetSchema,
    &Lumadex::GetSchema,
    &Security::GetSchema,
    &Library::GetSchema,
    &Type::GetSchema,
    &TypeBody::GetSchema,
    &MetaType::GetSchema,
    &Fixture::GetSchema,
    &Function::GetSchema,
    &Parameter::GetSchema,
    &Unit::GetSchema,
    &UserKindArray::GetSchema,
    &LinkArray::GetSchema,
    &ConvTable::GetSchema,
    &ConvCurve::GetSchema,
    &Curve::GetSchema,
    &CrossfadeTable::GetSchema,
    &EffectTable::GetSchema,
    &CrossfadePath::GetSchema,
    &EffectCurve::GetSchema,
    &ViewItem::GetSchema,
    &Palette::GetSchema,
    &PaletteBody::GetSchema,
    &Scene::GetSchema,
    &SceneBody::GetSchema,
    &Group::GetSchema,
    &GroupBody::GetSchema,
    &Page::GetSchema,
    &Cue::GetSchema,
    &CueBody::GetSchema,
    &Cuelist::GetSchema,
    &MacroStep::GetSchema,
    &Macro::GetSchema,
    &ShowUserArray::GetSchema,
    &ShowSecurityGroup::GetSchema,
    &Zone::GetSchema,
    &MasterDescriptor::GetSchema,
    &Preferences::GetSchema,
    &PreferencesBody::GetSchema,
    &FileEntryArray::GetSchema,
    &FileContentArray::GetSchema,
    &PreviewPackageArray::GetSchema,
    &ReportQueryArray::GetSchema,
    &PlotArray::GetSchema,
    &Directory::GetSchema,
    &CompoundType::GetSchema,
    &BatchArray::GetSchema,
};

} // namespace

// The database must not be null, as it is used without a test. The reference is taken by value and
// so keeps the database alive through the loop. On false the schemas before the refused one stay
// registered: were Library's refused, the four rows before it would be in, and Type and the rows
// after it would not have been asked for.
bool RegisterShowSchema(qor::counted_ref<Comm::Database> database)
{
    // The table holds functions, not schemas, so nothing is constructed while static objects are
    // being set up; the schema is made or fetched by the call inside this loop. The third row,
    // Lumadex::GetSchema, is the free function of this namespace that gives the schema of array 0.
    for (Comm::SchemaRef (*schema)() : show_schemas)
        if (!database->RegisterSchema(schema()))
            return false;
    // Reached when the database has accepted every row, so true means a complete set.
    return true;
}

// In the order every program calls them. Interim: the units of the models
// not built yet add theirs in their places.
void LinkControl()
{
    // A call here makes the program refer to the unit that defines the function. A linker takes
    // from a static library just the object files something refers to, so a unit without such a
    // reference can be left out together with its static objects, with no error to show for it.
    TypeLinkControl();
    ParameterLinkControl();
    FunctionLinkControl();
    LibraryLinkControl();
    DirectoryItemLinkControl();
    UnitLinkControl();
    LookLinkControl();
    // The look and its builder have a call each; neither stands in for the other.
    LookBuilderLinkControl();
    SelectionLinkControl();
    ShowNodesLinkControl();
    ColourMatcherLinkControl();
    ClockTriggerLinkControl();
    // The steps of macros are called here and the macros themselves further down, after the links;
    // keep the two places apart when adding to the list.
    MacroStepLinkControl();
    // This name starts in lower case, as do those for the drivers, the DMX driver and the playback
    // options, so a search for the capitalised form misses them.
    playbackcommandsLinkControl();
    MarkLinkControl();
    CueLinkControl();
    CuelistLinkControl();
    SceneLinkControl();
    PlotLinkControl();
    BatchLinkControl();
    // Not a doubled word: the first Link is the unit's own name, as in LinkArray, and LinkControl
    // is the ending shared by the whole list.
    LinkLinkControl();
    MacroLinkControl();
    PageLinkControl();
    MasterDescriptorLinkControl();
    TriggerLinkControl();
    MidiMapperLinkControl();
    UserKindLinkControl();
    WheelTemplateLinkControl();
    driversLinkControl();
    dmxdriverLinkControl();
    playbackoptionsLinkControl();
    // The ACN and Art-Net calls go with the address headers under system/net, outside the lighting
    // layer, so this function also ties the program to the network library.
    AcnAddressLinkControl();
    ArtNetLinkControl();
    MidiOptionsLinkControl();
    TimecodeOptionsLinkControl();
    AcnOutputPriorityMapLinkControl();
    // The end of the shared order. A call added after this line runs last in each program that
    // uses this function.
    FxTimerSyncLinkControl();
}

} // namespace Lumadex
