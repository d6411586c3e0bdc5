/*
 * Builds a complete demo show on disk and removes it again if filling it fails. Write checks the
 * directory, has the show created and hands over to Fill, which opens it through a server of its
 * own and runs two edit sessions: the intensity function first, then the type, nodes, user,
 * dimmers and programming. Objects refer to one another by the fixed ids in the header, so those
 * numbers must agree between the functions here. Failures travel up as false with a reason in the
 * caller's string. While Fill runs, the server is also the process-wide current database, set
 * before the open and cleared after the close.
 */
#include "tools/showgen/DemoShow.h"

#include "lightinglayer/lumadex/library/lumadex_feature.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_user.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_startup.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/os/osfilesystem.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"

namespace DemoShow {

namespace {

using Ref = Comm::ObjectRef<Comm::Object>;

// Widens byte by byte without decoding, so ASCII text comes through unchanged.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Keeps the low byte of each wide character, which is enough for the ASCII parts of an error
// message. A null pointer gives an empty string.
std::string Narrow(wchar_t const* text)
{
    std::string narrow;
    for (; text && *text; ++text)
        narrow.push_back(static_cast<char>(*text));
    return narrow;
}

// One edit of the show; false with the reason when the session refused it.
bool Add(Comm::EditControl& edit, unsigned int array, unsigned int id, Ref const& object, std::string& error)
{
    // The id is compared again after the call: an add that came back under another id counts as a
    // failure, because other objects refer to this one by the number asked for.
    Comm::object_reference at;
    at.id = id;
    if (edit.AddObject(array, at, object, throw_off) && at.id == id)
        return true;
    error = "object " + std::to_string(id) + " of array " + std::to_string(array) + " was not added";
    return false;
}

// The fixture library's part the dimmer needs: the intensity function over
// the show's built-in percent unit.
bool AddLibrary(Comm::EditControl& edit, std::string& error)
{
    // The reference holds the object while it is still being filled in through the raw pointer,
    // and releases it if the add is refused.
    auto* function = new Lumadex::Function(L"Intensity", Lumadex::Kind::Intensity, 0, 0);
    Ref const held(function);
    Lumadex::Feature level;
    // This is feature 0 of the function. The dimmer's input row, the cue elements and
    // IntensityUnit all reach it by that index, so another feature must not be put in front of it.
    level.Set(L"Level", PercentUnit, 0);
    function->AddFeature(level, 0);
    return Add(edit, Lumadex::Function::ArrayId, IntensityFunction, held, error);
}

// A one-channel dimmer: its level from 0 to 100 % drives the channel from 0
// to 255.
Lumadex::MetaType DimmerDefinition()
{
    // The records are tied together by position: the input row names output record 0, which names
    // patch point 0. Adding a channel means extending these lists and indices together.
    Lumadex::MetaType definition;
    definition.name = L"Dimmer";
    definition.manuId = 0;
    definition.productId = 1;
    definition.configId = 1;
    definition.revisionId = 1;
    definition.dmxFootprint = 1;
    definition.metaPatchPoints.push_back(Lumadex::MetaPatchPoint{0, 1});
    Lumadex::MetaDmxOutRec channel;
    channel.channelOffsets.push_back(0);
    channel.patchPointIdx = 0;
    definition.outRecs.push_back(channel);
    Lumadex::MetaTypeDmxInputRow row;
    row.funcId = IntensityFunction;
    row.featureId = 0;
    // The range is in actual values with 14 fraction bits, so it runs from 0 to 100 << 14 =
    // 1638400 and maps onto 0 to 255. Half, 819200, falls at 127.5, which comes out as 127.
    row.actValRange = Lumadex::ActValRange(0, FullPercent);
    row.outRecIdx = 0;
    row.dmxField1 = 0;
    row.dmxField2 = 255;
    definition.dmxInputRows.push_back(row);
    return definition;
}

// The type compiled from the definition: its parameters from 1 up, its
// head and body under the type's id.
bool AddDimmerType(Comm::EditControl& edit, std::string& error)
{
    Lumadex::MetaType definition = DimmerDefinition();
    try {
        // Must run before the loop below, which reads the parameters compiled from the definition.
        // A qor::exception from it is turned into the error string here, so callers deal only with
        // a bool.
        definition.ProcessData();
    } catch (qor::exception const& e) {
        error = "the dimmer definition does not compile: " + Narrow(e.gwhat().c_str());
        return false;
    }
    // The ids are collected in the order of the compiled parameters and handed to the type, which
    // is how it learns which stored parameters are its own. The one-channel dimmer yields a single
    // parameter, so its id is 1, the number AddDimmers relies on.
    qor::vector<unsigned int> parameterIds;
    unsigned int next = 1;
    for (Lumadex::MetaParam const& param : definition.metaParams) {
        Lumadex::Parameter* parameter = nullptr;
        param.MakeLumadexParameter(definition, parameter);
        if (!Add(edit, Lumadex::Parameter::ArrayId, next, Ref(parameter), error))
            return false;
        parameterIds.push_back(next++);
    }
    Lumadex::Type* head = nullptr;
    Lumadex::TypeBody* body = nullptr;
    definition.MakeLumadexType(head, body, parameterIds);
    // Both are held before the first add, so the body is still released when adding the head fails
    // and the second add is skipped.
    Ref const heldHead(head);
    Ref const heldBody(body);
    return Add(edit, Lumadex::Type::ArrayId, DimmerType, heldHead, error) &&
           Add(edit, Lumadex::TypeBody::ArrayId, DimmerType, heldBody, error);
}

// The node program's logical node, a console with the web remote on and
// the show server's; the processor's first output on sACN and Art-Net.
bool AddNodes(Comm::EditControl& edit, std::string const& directory, std::string& error)
{
    // The net number serves twice: the node is built with it and is stored under it as its id. The
    // patch records in AddDimmers name the processor by the same number.
    auto* processor = new Lumadex::OutputBox5200(ProcessorNetNumber);
    Ref const heldProcessor(processor);
    VirtualDevice::Id const output(VirtualDevice::DMX, 0);
    PhysicalDevice::DmxAcnId acn;
    acn.SetUniverseAddress(Acn::UniverseAddress(AcnUniverse));
    acn.SetPriority(AcnPriority);
    PhysicalDevice::ArtNetId artNet(PhysicalDevice::DmxArtNetOutput);
    artNet.SetBroadcast(true);
    artNet.SetUniverseAddress(ArtNet::UniverseAddress(ArtNetSubnet, ArtNetUniverse));
    Lumadex::DeviceIdMap& map = processor->GetDeviceIdMap();
    // Both destinations hang on the same virtual output, so one universe of levels goes out twice.
    // The sACN one is mapped first and is listed first when the map is read back.
    if (!map.Map(output, acn) || !map.Map(output, artNet)) {
        error = "the processor's outputs were not mapped";
        return false;
    }
    auto* console = new Lumadex::ConsoleClient(ConsoleNetNumber);
    Ref const heldConsole(console);
    console->remoteOptions.enabled = true;
    auto* server = new Lumadex::Server(ServerNetNumber);
    Ref const heldServer(server);
    server->showDescription = Name;
    // The path is stored inside the show, built from the directory just as it was given. The same
    // show written below another directory therefore differs in this node.
    server->showPath = PathIn(directory).c_str();
    unsigned int const nodes = Lumadex::LogicalNodeArray::ArrayId;
    return Add(edit, nodes, ProcessorNetNumber, heldProcessor, error) &&
           Add(edit, nodes, ConsoleNetNumber, heldConsole, error) &&
           Add(edit, nodes, ServerNetNumber, heldServer, error);
}

// The console's user, without a password in a show without security: the
// console's playback library names the user it plays for.
bool AddUser(Comm::EditControl& edit, std::string& error)
{
    auto* user = new Lumadex::ShowUser;
    Ref const held(user);
    user->name = UserName;
    // No id is asked for, since nothing here refers to the user by number. Add would not do, as it
    // insists on a given id.
    Comm::object_reference at;
    if (edit.AddObject(Lumadex::ShowUserArray::ArrayId, at, held, throw_off))
        return true;
    error = "the show's user was not added";
    return false;
}

// Dimmers 1 to 8 on channels 1 to 8 of the processor's first universe;
// the show builds its DMX map from these records when it opens.
bool AddDimmers(Comm::EditControl& edit, std::string& error)
{
    // The number is at once the object's id, the user number and, less one, the channel offset:
    // dimmer 1 sits at offset 0 and dimmer 8 at offset 7.
    for (unsigned int number = 1; number <= Dimmers; ++number) {
        auto* fixture = new Lumadex::Fixture(DimmerType, Lumadex::UserNum(number));
        Ref const held(fixture);
        Lumadex::SharedParamId shared;
        // The id AddDimmerType gave the type's only parameter. If the type ever compiles to more
        // parameters, this list has to follow.
        shared.paramId = 1;
        shared.funcId = IntensityFunction;
        fixture->sharedParamIds.push_back(shared);
        fixture->patchRecords.push_back(new Lumadex::DMXRecord(ProcessorNetNumber, 0, number - 1));
        if (!Add(edit, Lumadex::Fixture::ArrayId, number, held, error))
            return false;
    }
    return true;
}

// The unit of the intensity feature, in which a cue's level is stored and
// the engine reads it: the show's percent unit spans -400 % to +400 %, so a
// plain 16-bit fraction would not be the level meant.
Comm::ConstObjectRef<Lumadex::Unit> IntensityUnit(Comm::EditControl& edit, std::string& error)
{
    // Finds the function because the library was committed in an earlier session. A missing
    // function, one without features and a missing unit all end in the same empty reference and
    // the same message.
    Comm::ConstObjectRef<Lumadex::Function> const function(
        edit.GetObject(Lumadex::Function::ArrayId, IntensityFunction, throw_off));
    Comm::ConstObjectRef<Lumadex::Unit> unit;
    if (function && !function->features.empty())
        unit = Comm::ConstObjectRef<Lumadex::Unit>(
            edit.GetObject(Lumadex::Unit::ArrayId, function->features[0].GetUnitId(), throw_off));
    if (!unit)
        error = "the intensity feature's unit is not in the show";
    return unit;
}

// Every dimmer at the level (an actual value of the unit), fading in and out
// in the cue's time.
Lumadex::CueBody* LevelBody(Lumadex::Unit const& unit, int level)
{
    using Basic = Lumadex::LkelBasicData;
    // Returns a new body that the caller must take into a reference at once, as AddProgramming
    // does.
    Lumadex::PackBuilder<Lumadex::Lkel> builder;
    for (unsigned int number = 1; number <= Dimmers; ++number) {
        Lumadex::Lkel element;
        element.Header().Set(Basic::NO_TIMING, Basic::VALUE, Basic::NO_FANNING, number, IntensityFunction,
                             Basic::NoPalette, Basic::NoPalette, Basic::NoPalette);
        element.SetSetting(Lumadex::Lkel::Value::FeatureId, 0);
        // The level is converted through the unit. With a span of -400 % to +400 %, full lies at
        // (100 + 400) / 800 = 5/8 of the stored range and half at 9/16, while the top of the range
        // would mean 400 %.
        element.SetSetting(Lumadex::Lkel::Value::Data, unit.ActVal2UnitVal(level));
        element.SetSetting(Lumadex::Lkel::Value::ProgOrder, 0);
        Lumadex::Lkel timed;
        // The element is first made without timing, then copied into one that has it. The two
        // groups are the times in and out, both with a 2000 ms fade.
        timed.CtorCopyWithTiming(element, Lumadex::Timing({FadeMs, 0, 1}, {FadeMs, 0, 1}));
        builder.Append(timed);
    }
    auto* body = new Lumadex::CueBody;
    builder.Finish(body->look.progPack);
    return body;
}

// Cuelist 1 with cues 1 (full) and 2 (half), on the first master of the
// default page.
bool AddProgramming(Comm::EditControl& edit, std::string& error)
{
    auto* list = new Lumadex::Cuelist;
    // Held from the start because the function can return before the list is added, first when the
    // unit is not found.
    Ref const heldList(list);
    list->number = decimal(static_cast<std::uint16_t>(Cuelist), 0);
    list->SetName(L"Demo");
    list->kindUsageI = 2;
    Comm::ConstObjectRef<Lumadex::Unit> const unit = IntensityUnit(edit, error);
    if (!unit)
        return false;
    int const levels[] = {FullPercent, HalfPercent};
    for (unsigned int id = 1; id <= 2; ++id) {
        auto* cue = new Lumadex::Cue;
        Ref const heldCue(cue);
        cue->number = decimal(static_cast<std::uint16_t>(id), 0);
        cue->cuelistId = Cuelist;
        cue->kind = Lumadex::Kind(Lumadex::Kind::Intensity);
        // The same constant feeds the timing of the elements in LevelBody, so the cue's total time
        // and its fades stay equal when it is changed.
        cue->timing.totalTimeIn = Lumadex::Time(FadeMs);
        cue->timing.totalTimeOut = Lumadex::Time(FadeMs);
        // Cue and body are separate objects in separate arrays, joined by having the same id. Cue
        // 1 takes levels[0], full, and cue 2 takes levels[1], half.
        if (!Add(edit, Lumadex::CUE_ID_SPACE, id, heldCue, error) ||
            !Add(edit, Lumadex::CueBody::ArrayId, id, Ref(LevelBody(*unit, levels[id - 1])), error))
            return false;
        // Entered only after cue and body are both in the edit. The list itself is added after the
        // loop, when its cues are there to refer to.
        list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, id));
    }
    if (!Add(edit, Lumadex::CUELIST_ID_SPACE, Cuelist, heldList, error))
        return false;

    // The schema makes the default page when the show opens.
    Comm::ConstObjectRef<Lumadex::Page> const stored(
        edit.GetObject(Lumadex::Page::ArrayId, Lumadex::Page::DefaultPageId, throw_off));
    // The stored page is read-only, so the entry goes onto a clone that then replaces it, keeping
    // whatever the page already held. Without a stored page a new one is added under the same id,
    // which is why the end of the function chooses between Add and UpdateObject.
    auto* page = stored ? static_cast<Lumadex::Page*>(stored->Clone()) : new Lumadex::Page;
    Ref const heldPage(page);
    auto* entry = new Lumadex::PageEntry;
    entry->playbackDescriptor.type = Lumadex::PlayBackType_List;
    entry->playbackDescriptor.item = Lumadex::ShowItemId(Lumadex::CUELIST_ID_SPACE, Cuelist);
    entry->surfaceType = Lumadex::SurfaceType_Console;
    entry->surfaceNumber = 0;
    entry->masterIndex = Master;
    page->pageEntries.push_back(entry);
    if (!stored)
        return Add(edit, Lumadex::Page::ArrayId, Lumadex::Page::DefaultPageId, heldPage, error);
    if (edit.UpdateObject(Lumadex::Page::ArrayId, Lumadex::Page::DefaultPageId, heldPage, throw_off))
        return true;
    error = "the default page was not updated";
    return false;
}

// Runs one batch of edits in a session of its own. If the batch fails, the function returns before
// the commit and leaves the batch's reason in the error string.
template <class Edits>
bool Commit(Comm::Database& database, Edits const& edits, std::string& error)
{
    Comm::EditControl edit(database);
    if (!edits(edit, error))
        return false;
    if (edit.Commit(throw_off, Task::NullProgress))
        return true;
    error = "the show's objects were not committed";
    return false;
}

// The directory is captured by reference, so the result must not outlive the string; Fill uses it
// within the same expression. The steps share one session and stop at the first failure, so either
// all of them are committed or none.
auto AddRest(std::string const& directory)
{
    return [&directory](Comm::EditControl& edit, std::string& error) {
        return AddDimmerType(edit, error) && AddNodes(edit, directory, error) && AddUser(edit, error) &&
               AddDimmers(edit, error) && AddProgramming(edit, error);
    };
}

bool Fill(std::string const& directory, std::string& error)
{
    qor::counted_ref<Comm::Server> const server(new Comm::Server(0));
    server->SetName(Name);
    // The server gets the parent directory as its path and the show's name separately, not the
    // joined path from PathIn.
    server->SetPath(Wide(directory).c_str());
    qor::counted_ref<Comm::Database> const database(server.get());
    if (!Lumadex::RegisterShowSchema(database)) {
        error = "the show's schemas were not registered";
        return false;
    }
    Lumadex::Database::Set(database);
    // The result is kept in a variable instead of returned, so that the close and the clearing of
    // the current database below run whether or not the open and the commits succeeded.
    bool written = false;
    if (!server->Open(Task::NullProgress)) {
        error = "the new show did not open";
    } else {
        // Done only after a successful open and undone before the close, so the static pointers
        // are set only while the show is open.
        Lumadex::SetupStaticArrayPointers();
        // The compiler reads the functions the show holds: they go first.
        written = Commit(*server, AddLibrary, error) && Commit(*server, AddRest(directory), error);
        Lumadex::CleanupStaticArrayPointers();
    }
    server->Close(Task::NullProgress);
    Lumadex::Database::Clean();
    return written;
}

} // namespace

// For "/srv/shows" this gives "/srv/shows/Demo Show". The existence check, the creation, the
// removal and the path stored in the server node all use it and so agree.
std::wstring PathIn(std::string const& directory)
{
    return Wide(directory) + L"/" + Name;
}

// The checks come first and return without deleting anything, so a show that was already there
// stays as it was.
bool Write(std::string const& directory, std::string& error)
{
    std::wstring const path = PathIn(directory);
    if (!Os::is_directory(Wide(directory).c_str())) {
        error = "no directory " + directory;
        return false;
    }
    if (Os::file_exists(path.c_str(), true)) {
        error = "a show is already at " + Narrow(path.c_str());
        return false;
    }
    if (!Lumadex::CreateShow(path.c_str(), Name, false, L"", L"", false, false)) {
        error = "the show could not be made at " + Narrow(path.c_str());
        return false;
    }
    if (Fill(directory, error))
        return true;
    // Reached only after CreateShow succeeded in this call, so what is removed is the show just
    // made. The error string still holds the reason from Fill.
    Os::directory_delete(path.c_str(), true, throw_off);
    return false;
}

} // namespace DemoShow
