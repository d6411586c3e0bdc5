/*
 * Builds the built-in master templates and, at a server's start, brings the stored ones into line.
 * Initialize first adds, repairs or resets each built-in id, then corrects the wheels of the user
 * templates in use, and last matches release controls to their presses. The repairs meet in
 * checkTheMap, which compares a template's first mapping with a table of wanted commands and
 * writes back only when something differs, so a template that already agrees is left alone.
 * Failure to get the array or to add a template stops Initialize, while a failed write-back is
 * only logged.
 */
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "system/comm/object/comm_object_map.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

#include <initializer_list>

namespace Lumadex {

namespace {

using Pairs = MasterDescSchema::ControlPairs;
using Table = MasterDescSchema::ControlTable;
using DataList = xtti::owned_list<PlayBackData>;

// Used both for new templates and for the mapping checkTheMap makes when a stored template has
// none.
constexpr wchar_t const* mappingName = L"Standard";
// Templates with ids above this one are the users'.
constexpr unsigned int lastBuiltIn = MasterDescSchema::BatchId;

// The controls of the cuelist template; the chase template binds Wheel 1 to
// the chase rate, the batch template is the cuelist's.
Pairs ListRows(PlayBackCommand wheel1)
{
    // The order here becomes the order of the descriptors in the mapping, since
    // makeControlDescriptors appends them one by one. The release controls of the three down
    // buttons are listed with NONE, which is also what ReleaseCommandFor expects for HALT, GO and
    // BACK, so the click check finds nothing to fix in a fresh template.
    return {
        {PlayBackControl_LOWER_DOWN, PlayBackCommand_HALT},
        {PlayBackControl_LOWER_UP, PlayBackCommand_NONE},
        {PlayBackControl_UPPER_DOWN, PlayBackCommand_GO},
        {PlayBackControl_UPPER_UP, PlayBackCommand_NONE},
        {PlayBackControl_MASTER_BACK_DOWN, PlayBackCommand_BACK},
        {PlayBackControl_MASTER_BACK_UP, PlayBackCommand_NONE},
        {PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},
        {PlayBackControl_CLICK_UP, PlayBackCommand_FLASH_OFF},
        {PlayBackControl_FADER, PlayBackCommand_I_FADER},
        {PlayBackControl_MAIN_GO, PlayBackCommand_GO},
        {PlayBackControl_MAIN_HALT, PlayBackCommand_HALT},
        {PlayBackControl_MAIN_BACK, PlayBackCommand_BACK},
        {PlayBackControl_RELEASE, PlayBackCommand_RELEASE},
        {PlayBackControl_ASSERT, PlayBackCommand_ASSERT},
        {PlayBackControl_SKIP_FWD, PlayBackCommand_SKIP_FORWARD},
        {PlayBackControl_SKIP_BACK, PlayBackCommand_SKIP_BACK},
        {PlayBackControl_GOTO, PlayBackCommand_GOTO_CMDLINE},
        {PlayBackControl_WHEEL1, wheel1},
        {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
        {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
    };
}

// Against the cuelist's rows these lack both master back controls, MAIN_BACK, the two skips and
// GOTO: 14 rows instead of 20.
Pairs const sceneRows = {
    {PlayBackControl_LOWER_DOWN, PlayBackCommand_HALT},    {PlayBackControl_LOWER_UP, PlayBackCommand_NONE},
    {PlayBackControl_UPPER_DOWN, PlayBackCommand_GO},      {PlayBackControl_UPPER_UP, PlayBackCommand_NONE},
    {PlayBackControl_CLICK, PlayBackCommand_FLASH_AT},     {PlayBackControl_CLICK_UP, PlayBackCommand_FLASH_OFF},
    {PlayBackControl_FADER, PlayBackCommand_I_FADER},      {PlayBackControl_MAIN_GO, PlayBackCommand_GO},
    {PlayBackControl_MAIN_HALT, PlayBackCommand_HALT},     {PlayBackControl_RELEASE, PlayBackCommand_RELEASE},
    {PlayBackControl_ASSERT, PlayBackCommand_ASSERT},      {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
    {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE}, {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
};

// No click, fader or up and down buttons here, so a lookup for one of those finds no descriptor in
// the virtual template.
Pairs const virtualRows = {
    {PlayBackControl_MAIN_GO, PlayBackCommand_GO},
    {PlayBackControl_MAIN_HALT, PlayBackCommand_HALT},
    {PlayBackControl_RELEASE, PlayBackCommand_RELEASE},
    {PlayBackControl_ASSERT, PlayBackCommand_ASSERT},
    {PlayBackControl_SKIP_FWD, PlayBackCommand_SKIP_FORWARD},
    {PlayBackControl_SKIP_BACK, PlayBackCommand_SKIP_BACK},
    {PlayBackControl_WHEEL1, PlayBackCommand_RATE},
    {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
    {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
};

// The wheels and back buttons the stored built-in templates must keep, and
// the wheels of the user templates that scenes, cuelists and chases name.
Table const cuelistTable = {{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                            {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                            {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
                            {PlayBackControl_MASTER_BACK_DOWN, PlayBackCommand_BACK},
                            {PlayBackControl_MAIN_BACK, PlayBackCommand_BACK}};
// Differs from the cuelist's table in Wheel 1 alone, which must keep the chase rate. Repairing a
// chase template against the cuelist's table would turn that wheel into a plain rate.
Table const chaseTable = {{PlayBackControl_WHEEL1, PlayBackCommand_CHASE_RATE},
                          {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                          {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE},
                          {PlayBackControl_MASTER_BACK_DOWN, PlayBackCommand_BACK},
                          {PlayBackControl_MAIN_BACK, PlayBackCommand_BACK}};
// Has no back buttons, in line with sceneRows; an entry for one would make checkTheMap append that
// control to the stored scene template.
Table const sceneTable = {{PlayBackControl_WHEEL1, PlayBackCommand_RATE},
                          {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                          {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE}};
// References and not copies: an edit to sceneTable changes what user scene and cuelist templates
// must satisfy as well as the built-in scene template.
Table const& userSceneTable = sceneTable;
Table const& userCuelistTable = sceneTable;
// The three wheels of chaseTable without its back buttons, so a user's chase template is not given
// back controls it lacks.
Table const userChaseTable = {{PlayBackControl_WHEEL1, PlayBackCommand_CHASE_RATE},
                              {PlayBackControl_WHEEL2, PlayBackCommand_EFFECT_RATE},
                              {PlayBackControl_WHEEL3, PlayBackCommand_EFFECT_SIZE}};

// The press controls and the release control of each, in visiting order.
struct PressRelease {
    // A press and its release are separate controls with a descriptor each, so nothing but the
    // click check keeps their commands in agreement.
    PlayBackControl press;
    PlayBackControl release;
};
PressRelease const pressReleasePairs[] = {
    {PlayBackControl_CLICK, PlayBackControl_CLICK_UP},
    {PlayBackControl_LOWER_DOWN, PlayBackControl_LOWER_UP},
    {PlayBackControl_UPPER_DOWN, PlayBackControl_UPPER_UP},
    {PlayBackControl_MASTER_BACK_DOWN, PlayBackControl_MASTER_BACK_UP},
};

// Gives the command that undoes a press. The four flashes share FLASH_OFF, each scaler has its own
// inverse, and other presses need nothing undone: a press with GO expects NONE on its release.
PlayBackCommand ReleaseCommandFor(PlayBackCommand press)
{
    switch (press) {
    case PlayBackCommand_FLASH_AT:
    case PlayBackCommand_FLASH_FULL:
    case PlayBackCommand_FLASH_ZERO:
    case PlayBackCommand_FLASH_OPPOSITE:
        return PlayBackCommand_FLASH_OFF;
    case PlayBackCommand_SCALE_PLAYBACK_RATE:
        return PlayBackCommand_BUTTON_RATE_SCALE_INVERT;
    case PlayBackCommand_SCALE_EFFECT_RATE:
        return PlayBackCommand_BUTTON_FX_RATE_SCALE_INVERT;
    case PlayBackCommand_SCALE_EFFECT_SIZE:
        return PlayBackCommand_BUTTON_FX_SIZE_SCALE_INVERT;
    case PlayBackCommand_SCALE_FADER_ASSIGNMENT:
        return PlayBackCommand_BUTTON_FADER_SCALE_INVERT;
    default:
        return PlayBackCommand_NONE;
    }
}

bool IsScalerPress(PlayBackCommand command)
{
    // Compares by value, so the four scaler commands handled above must stay within these two
    // ends, and a new command numbered between them would count as a scaler too.
    return command >= PlayBackCommand_SCALE_PLAYBACK_RATE && command <= PlayBackCommand_SCALE_FADER_ASSIGNMENT;
}

bool Refuse(char const* text)
{
    // Logs and returns false in one call, so that callers can fail in a single return statement.
    OS_LOG(MasterDescriptorLogContext(), Os::Log::Error, text);
    return false;
}

// A template of one mapping "Standard" holding the pairs' descriptors.
Comm::ObjectRef<MasterDescriptor> MakeTemplate(Pairs const& pairs)
{
    // The template is made without an id; it gets one when Replace adds it to an array.
    Comm::ObjectRef<MasterDescriptor> made(new MasterDescriptor);
    ControlMapping mapping(mappingName);
    MasterDescSchema::makeControlDescriptors(mapping, pairs);
    made->controlMappings.push_back(mapping);
    return made;
}

// A descriptor built with the data items given rather than its command's.
ControlDescriptor* Direct(PlayBackControl control, PlayBackCommand command,
                          std::initializer_list<PlayBackDataItem*> items)
{
    // ResetDataDefaults is not called here, unlike in makeControlDescriptors, so the task is given
    // the caller's items and not the command's defaults.
    auto* descriptor = new ControlDescriptor(control, command);
    for (PlayBackDataItem* item : items)
        descriptor->task.AddDataItem(*item);
    return descriptor;
}

Comm::ObjectRef<MasterDescriptor> MakeFixtureTemplate()
{
    Comm::ObjectRef<MasterDescriptor> made(new MasterDescriptor);
    ControlMapping mapping(mappingName);
    // The click comes first and carries an explicit value of 0 for its flash; the two controls
    // after it take their commands' default data.
    mapping.controlDescriptors.push_back(
        Direct(PlayBackControl_CLICK, PlayBackCommand_FLASH_AT, {new PlayBackDataValue(0)}));
    MasterDescSchema::makeControlDescriptors(mapping, {{PlayBackControl_CLICK_UP, PlayBackCommand_FLASH_OFF},
                                                       {PlayBackControl_FADER, PlayBackCommand_I_FADER}});
    made->controlMappings.push_back(mapping);
    return made;
}

Comm::ObjectRef<MasterDescriptor> MakeGmKeyTemplate()
{
    // 200 shifted up by 16 bits, that is 13107200.
    constexpr uires16 sensitivity = 200 << 16;
    Comm::ObjectRef<MasterDescriptor> made(new MasterDescriptor);
    ControlMapping mapping(mappingName);
    // The items are created inside the loop, so the two wheel descriptors do not share data
    // objects.
    for (PlayBackControl control : {PlayBackControl_WHEEL1, PlayBackControl_IWHEEL})
        mapping.controlDescriptors.push_back(Direct(
            control, PlayBackCommand_I_FADER, {new PlayBackDataIndex(0), new PlayBackWheelSensitivity(sensitivity)}));
    made->controlMappings.push_back(mapping);
    return made;
}

Comm::ObjectRef<MasterDescriptor> MakeVirtualDescriptor()
{
    return MakeTemplate(virtualRows);
}

// The template under the id, when the array holds a master descriptor there.
Comm::ObjectRef<MasterDescriptor> TemplateAt(Comm::Array& array, Comm::ObjectId id)
{
    // An object of another type gives an empty reference, just as a free id does; RepairOrReset
    // relies on this to replace such an object.
    return Comm::ObjectRef<MasterDescriptor>(array.GetObject(id, throw_off).GetObject());
}

// Replaces whatever the array holds under the id by the template.
bool Replace(Comm::Array& array, Comm::ObjectId id, Comm::ObjectRef<MasterDescriptor> const& made, char const* failed)
{
    // The id has to be free before the add. The old object is already gone when AddObject fails,
    // and it is not put back.
    array.RemoveObject(id, throw_off);
    Comm::object_reference at;
    at.id = id;
    at.sequence = 0;
    if (array.AddObject(at, Comm::ObjectRef<Comm::Object>(made.GetObject()), throw_off))
        return true;
    return Refuse(failed);
}

// Adds the template under the id unless the array holds any object there.
bool AddIfMissing(Comm::Array& array, Comm::ObjectId id, Comm::ObjectRef<MasterDescriptor> (*make)(),
                  char const* failed)
{
    // Looks for an object of whatever type, not for a template, so something else stored under the
    // id also counts as present. The template is not even made in that case.
    if (array.GetObject(id, throw_off))
        return true;
    return Replace(array, id, make(), failed);
}

// The stored template repaired against the table, or a new one in its place.
bool RepairOrReset(Comm::ArrayRef& array, Comm::ObjectId id, Table const& table, bool (*reset)(Comm::ArrayRef&))
{
    // An id that holds no master descriptor is reset. Otherwise the result is true even if the
    // repaired template could not be written, because checkTheMap reports nothing back and
    // WriteBack only logs.
    Comm::ObjectRef<MasterDescriptor> stored = TemplateAt(*array, id);
    if (!stored)
        return reset(array);
    MasterDescSchema::checkTheMap(array, table, id, stored);
    return true;
}

bool ResetTo(Comm::ArrayRef& array, Comm::ObjectId id, Comm::ObjectRef<MasterDescriptor> (*make)(), char const* failed)
{
    // Returns without a log entry; the error text is kept for an add that fails.
    if (!array)
        return false;
    return Replace(*array, id, make(), failed);
}

void WriteBack(Comm::Array& array, Comm::ObjectId id, Comm::ObjectRef<MasterDescriptor> const& ref)
{
    // A failure here leaves the stored template as it was and does not stop the start.
    if (!array.UpdateObject(id, Comm::ObjectRef<Comm::Object>(ref.GetObject()), throw_off))
        OS_LOG(MasterDescriptorLogContext(), Os::Log::Error, "Cannot write repaired template " << id);
}

// Adds the entries of `from` that `to` lacks; with `winning`, `from`'s
// entries replace those `to` has.
void Merge(Table& to, Table const& from, bool winning)
{
    // With Wheel 1 already at CHASE_RATE in `to`, merging a table that has RATE leaves it alone
    // without `winning` and overwrites it with `winning`.
    for (auto const& [control, command] : from)
        if (winning)
            to[control] = command;
        else
            to.emplace(control, command);
}

} // namespace

Comm::ObjectRef<MasterDescriptor> MasterDescSchema::defaultCueListMaster()
{
    // Wheel 1 gets the plain playback rate, as cuelistTable demands, so a template fresh from here
    // needs no repair at the next start.
    return MakeTemplate(ListRows(PlayBackCommand_RATE));
}

Comm::ObjectRef<MasterDescriptor> MasterDescSchema::defaultChaseMaster()
{
    // CHASE_RATE on Wheel 1 must agree with chaseTable, or each reset template would be changed at
    // the following start.
    return MakeTemplate(ListRows(PlayBackCommand_CHASE_RATE));
}

Comm::ObjectRef<MasterDescriptor> MasterDescSchema::defaultSceneMaster()
{
    return MakeTemplate(sceneRows);
}

Comm::ObjectRef<MasterDescriptor> MasterDescSchema::defaultBatchMaster()
{
    // Has the same content as the cuelist template but is a separate object, so editing one stored
    // template does not touch the other.
    return MakeTemplate(ListRows(PlayBackCommand_RATE));
}

bool MasterDescSchema::resetCueListMaster(Comm::ArrayRef& array)
{
    // Passes the maker as a function pointer, so no template is built when the array reference is
    // empty.
    return ResetTo(array, CuelistId, &defaultCueListMaster, "Cannot add cuelist template object");
}

bool MasterDescSchema::resetChaseMaster(Comm::ArrayRef& array)
{
    return ResetTo(array, ChaseId, &defaultChaseMaster, "Cannot add chase template object");
}

bool MasterDescSchema::resetSceneMaster(Comm::ArrayRef& array)
{
    return ResetTo(array, SceneId, &defaultSceneMaster, "Cannot add scene template object");
}

bool MasterDescSchema::resetBatchMaster(Comm::ArrayRef& array)
{
    return ResetTo(array, BatchId, &defaultBatchMaster, "Cannot add batch template object");
}

void MasterDescSchema::makeControlDescriptors(ControlMapping& mapping, ControlPairs const& pairs)
{
    // Appends without looking for descriptors the mapping already has. Lookups take the first
    // match, so a second descriptor for a control would stay hidden; checkTheMap therefore passes
    // only the controls it found missing.
    for (auto const& [control, command] : pairs) {
        auto* descriptor = new ControlDescriptor(control, command);
        // The defaults belong to the command, so they are set after the constructor has stored it.
        descriptor->task.ResetDataDefaults();
        mapping.controlDescriptors.push_back(descriptor);
    }
}

void MasterDescSchema::checkTheMap(Comm::ArrayRef array, ControlTable const& table, Comm::ObjectId id,
                                   Comm::ObjectRef<MasterDescriptor>& ref)
{
    // The click check calls this with an empty table when it found nothing to fix; such a call
    // neither adds a mapping nor writes.
    if (table.empty())
        return;
    // Edits go through the caller's own reference, the same one WriteBack passes on, so the caller
    // sees the repaired template even when nothing can be stored.
    MasterDescriptor* const writable = ref.operator->();
    if (!writable)
        return;
    Os::Log::Context const& log = MasterDescriptorLogContext();
    bool changed = false;
    // A template without mappings gets the one its kind is built with.
    if (writable->controlMappings.empty()) {
        // The new mapping is empty, so each entry of the table counts as missing below and is
        // appended to it.
        writable->controlMappings.push_back(ControlMapping(mappingName));
        changed = true;
    }
    ControlMapping& first = writable->controlMappings[0];
    // Starts as the whole table and loses a control once a descriptor for it turns up; what
    // remains at the end has to be added.
    ControlTable missing = table;
    // Goes through the whole list and does not stop at a control's first descriptor, so duplicates
    // are corrected too. Controls the table does not name keep their commands.
    for (ControlDescriptor& descriptor : first.controlDescriptors) {
        auto const wanted = table.find(descriptor.control);
        if (wanted == table.end())
            continue;
        // Example: the table wants RATE on Wheel 1 and the descriptor has EFFECT_RATE. The command
        // becomes RATE, its data is established anew and the template is marked for writing. With
        // RATE already there, nothing is touched.
        if (descriptor.task.command != wanted->second) {
            OS_LOG(log, Os::Log::Information,
                   "repairing a template: control " << static_cast<int>(descriptor.control) << " command changed from "
                                                    << static_cast<unsigned int>(descriptor.task.command) << " to "
                                                    << static_cast<unsigned int>(wanted->second));
            descriptor.task.command = wanted->second;
            // Must follow the assignment, because the data has to suit the new command and not the
            // old one.
            descriptor.task.EstablishData();
            changed = true;
        }
        // Done for corrected and matching descriptors alike; erasing a control a second time, for
        // a duplicate, has no effect.
        missing.erase(descriptor.control);
    }
    ControlPairs added;
    for (auto const& [control, command] : missing) {
        OS_LOG(log, Os::Log::Information,
               "adding to a template: control " << static_cast<int>(control) << " now has command "
                                                << static_cast<unsigned int>(command));
        added.emplace_back(control, command);
    }
    // Runs after the walk over `first`, so the list does not grow while it is being iterated. With
    // nothing missing it appends nothing.
    makeControlDescriptors(first, added);
    // An empty array reference is allowed: the template is then repaired in memory only.
    if ((changed || !added.empty()) && array)
        WriteBack(*array, id, ref);
}

void MasterDescSchema::checkAllDescriptorsControlAssignments(Comm::Server& server)
{
    // Without the master array there is nothing to repair, so the scenes and cuelists are not
    // read.
    Comm::ArrayRef array = server.GetArray(MasterDescriptor::ArrayId);
    if (!array)
        return;
    // Every use of a user template adds its table; a template named as a
    // chase master keeps the chase rate on Wheel 1 whatever else names it,
    // so that it is repaired once and stays repaired.
    std::map<Comm::ObjectId, Table> tables;
    // Ids up to 6 are the built-in templates, which Initialize has handled against their own
    // tables; a scene that names template 7 is the first case that adds a table here.
    if (Comm::ArrayRef const scenes = server.GetArray(Scene::ArrayId)) {
        Comm::ObjectMap cache;
        scenes->GetCache(cache);
        for (auto const& [sceneId, object] : cache)
            if (auto const* scene = dynamic_cast<Scene const*>(object.GetObject()))
                if (Comm::ObjectId const id = scene->options.sceneMasterDescId; id > lastBuiltIn)
                    Merge(tables[id], userSceneTable, false);
    }
    // Example: one cuelist names template 9 as its cuelist master and another names it as its
    // chase master. The first adds RATE for Wheel 1 and the second replaces it with CHASE_RATE. In
    // the opposite order CHASE_RATE is there first and the plain merge leaves it, so the order of
    // the cuelists does not matter.
    if (Comm::ArrayRef const cuelists = server.GetArray(CUELIST_ID_SPACE)) {
        Comm::ObjectMap cache;
        cuelists->GetCache(cache);
        for (auto const& [cuelistId, object] : cache) {
            auto const* cuelist = dynamic_cast<Cuelist const*>(object.GetObject());
            if (!cuelist)
                continue;
            if (Comm::ObjectId const id = cuelist->options.cuelistMasterDescId; id > lastBuiltIn)
                Merge(tables[id], userCuelistTable, false);
            if (Comm::ObjectId const id = cuelist->options.chaseMasterDescId; id > lastBuiltIn)
                Merge(tables[id], userChaseTable, true);
        }
    }
    // Runs after both collections, so a template is compared with its final table only. An id that
    // no template is stored under is passed over.
    for (auto const& [id, table] : tables)
        if (Comm::ObjectRef<MasterDescriptor> stored = TemplateAt(*array, id))
            checkTheMap(array, table, id, stored);
}

void MasterDescSchema::checkAllDescriptorsClickAssignments(Comm::Server& server)
{
    Comm::ArrayRef array = server.GetArray(MasterDescriptor::ArrayId);
    if (!array)
        return;
    Comm::ObjectMap cache;
    // Takes the whole array, built-in templates included, since a stored one may have a release
    // that does not suit its press.
    array->GetCache(cache);
    for (auto const& [id, object] : cache) {
        Comm::ObjectRef<MasterDescriptor> stored(object.GetObject());
        if (!stored)
            continue;
        // The first fix found for a release control wins.
        Table fixes;
        for (ControlMapping const& mapping : stored.get()->controlMappings)
            for (PressRelease const& pair : pressReleasePairs)
                if (ControlDescriptor const* press = DescriptorForControl(mapping, pair.press)) {
                    // Example: CLICK has FLASH_FULL and there is no CLICK_UP, so the fix is
                    // CLICK_UP with FLASH_OFF. A missing release counts as wrong even when the
                    // expected command is NONE, and a control without a press descriptor is not
                    // looked at.
                    PlayBackCommand const expected = ReleaseCommandFor(press->task.command);
                    ControlDescriptor const* release = DescriptorForControl(mapping, pair.release);
                    if (!release || release->task.command != expected)
                        fixes.emplace(pair.release, expected);
                }
        checkTheMap(array, fixes, id, stored);
        // A written template is stored with its version raised: the copy
        // is made on the stored one.
        if (!fixes.empty())
            stored = TemplateAt(*array, id);
        // The template was read again after a fix and may not have been found.
        if (!stored)
            continue;

        // This second pass needs the release descriptors that the first pass has corrected or
        // added, so it cannot be merged into the walk above.
        bool copied = false;
        for (ControlMapping& mapping : stored->controlMappings)
            for (PressRelease const& pair : pressReleasePairs) {
                // Both must start as null: the member DescriptorForControl leaves the pointer
                // untouched when the mapping has no such control.
                ControlDescriptor* press = nullptr;
                ControlDescriptor* release = nullptr;
                mapping.DescriptorForControl(pair.press, press);
                mapping.DescriptorForControl(pair.release, release);
                // Only a release without data takes the press's items; one that has items keeps
                // them, so a repeated start does not append them again.
                if (press && release && IsScalerPress(press->task.command) && release->task.data.empty()) {
                    // The items are copied, so press and release each own theirs and a later
                    // change to one does not reach the other.
                    DataList::append_copies(release->task.data, press->task.data, PlayBackDataItem::TypeCode);
                    copied = true;
                }
            }
        // One write for the whole template, after its mappings are done.
        if (copied)
            WriteBack(*array, id, stored);
    }
}

bool MasterDescSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef array = server.GetArray(MasterDescriptor::ArrayId);
    if (!array)
        return Refuse("Master descriptor array not found");
    // The chain stops at the first failure, and the templates after it are then neither added nor
    // repaired. Virtual, fixture and GM key templates are only added when absent; cuelist, scene
    // and chase templates are also repaired.
    if (!AddIfMissing(*array, VirtualId, &MakeVirtualDescriptor, "Cannot add virtual descriptor object") ||
        !AddIfMissing(*array, FixtureId, &MakeFixtureTemplate, "Cannot add fixture template object") ||
        !RepairOrReset(array, CuelistId, cuelistTable, &resetCueListMaster) ||
        !RepairOrReset(array, SceneId, sceneTable, &resetSceneMaster) ||
        !AddIfMissing(*array, GmKeyId, &MakeGmKeyTemplate, "Cannot add GM key object") ||
        !RepairOrReset(array, ChaseId, chaseTable, &resetChaseMaster))
        return false;
    // The stored batch template is kept as it is.
    if (!TemplateAt(*array, BatchId) && !resetBatchMaster(array))
        return false;
    // Runs only once the built-in templates are in place. Neither check returns a result, so
    // problems in them do not change what Initialize reports.
    checkAllDescriptorsControlAssignments(server);
    checkAllDescriptorsClickAssignments(server);
    return true;
}

Comm::SchemaRef MasterDescriptor::GetSchema()
{
    // Made at the first call and shared by later ones; C++ makes the initialization of such a
    // local static happen once even with several threads.
    static Comm::SchemaRef const schema = MakeShowSchema<MasterDescSchema>(ArrayId);
    return schema;
}

} // namespace Lumadex
