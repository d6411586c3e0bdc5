/*
 * Takes the node up and down through a table of stages, each a code and a function called with
 * true to bring its part up and false to take it down. A stage going up moves on with
 * Os::ChangeState, goes back to an earlier stage when its part fails, or returns without a change
 * and so stays where it is. Some stages hand the next code to a Lumadex function instead of moving
 * on themselves. The first stage fills the node's persistent and constant data, and the reload
 * monitor, started with the LAN stage, takes its device name from the latter.
 */
#include "programs/rx5k/app/NodeStages.h"

#include "gearbox/protocol/gearbox_service.h"
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/programming/lumadex_batch_array.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_adapters.h"
#include "lightinglayer/lumadex/show/lumadex_startup.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "playback/merrow/boss.h"
#include "programs/rx5k/ReloadMonitor.h"
#include "programs/rx5k/app/Rx5kApplication.h"
#include "programs/rx5k/engine/OutputThread.h"
#include "programs/rx5k/frontpanel/Rx5FrontPanel.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/records/FixtureAdapter.h"
#include "programs/rx5k/reload/SoftwareImage.h"
#include "programs/rx5k/services/EngineServices.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "programs/rx5k/settings/NodeTransponders.h"
#include "system/comm/database/comm_client.h"
#include "system/comm/store/comm_object_file.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osfeedback.h"
#include "system/os/osnetworkadaptermonitor.h"
#include "system/os/ospath.h"
#include "system/os/osplatform.h"
#include "system/os/ospseudoblock.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubswr/zubswr.h"

#include <cstdlib>

#define STAGE_LOG(severity, message) OS_LOG(AppStartupLogContext(), (severity), message)
#define STAGE_DOWN_LOG(severity, message) OS_LOG(AppShutdownLogContext(), (severity), message)

namespace {

constexpr unsigned int AdapterChecks = 4;
constexpr unsigned int AdapterWaitMs = 250;
// The string-table text shown while the LAN adapter is awaited.
constexpr unsigned int WaitingForNetworkText = 1437;

// Holds a reference to the database client from the moment NodeRigwireInit has made it until that
// stage goes down.
qor::counted_ref<Comm::Database> s_database;

void Info(wchar_t const* text)
{
    Os::Info(text, nullptr);
}

std::string Narrow(qor::string<wchar_t> const& text)
{
    std::string narrow;
    for (wchar_t const c : text)
        narrow += static_cast<char>(c);
    return narrow;
}

// A whole unsigned decimal number; nothing for anything else.
bool ParseUnsigned(char const* text, unsigned long long& value)
{
    // The first character must be a digit because strtoull by itself takes leading blanks and a
    // sign: "-1" would come back as the largest value.
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    // An overflow shows only in errno, which strtoull does not clear on success, so an older error
    // would otherwise refuse a good number.
    errno = 0;
    value = std::strtoull(text, &end, 10);
    // Text left after the digits refuses the whole, as with "12x"; value has been written by then
    // all the same.
    return errno == 0 && *end == '\0';
}

void ShowServer(wchar_t const* text, bool connected)
{
    // The main window may not exist; the text is then dropped.
    if (RackNodeMainWindow* const window = RackNodeMainWindow::Get())
        window->SetServerText(text, connected);
}

void ShowState(wchar_t const* text)
{
    if (RackNodeMainWindow* const window = RackNodeMainWindow::Get())
        window->SetStateText(text);
}

// NodeRigwireInit registers these with the client in this order, before the client becomes the
// current database.
Comm::SchemaRef (*const node_schemas[])() = {
    &Lumadex::GetSchema,
    &Lumadex::Unit::GetSchema,
    &Lumadex::Function::GetSchema,
    &Lumadex::TypeBody::GetSchema,
    &Lumadex::Fixture::GetSchema,
    &Lumadex::LogicalNodeArray::GetSchema,
    &Lumadex::PhysicalNodeArray::GetSchema,
    &Lumadex::Cue::GetSchema,
    &Lumadex::Cuelist::GetSchema,
    &Lumadex::Group::GetSchema,
    &Lumadex::Palette::GetSchema,
    &Lumadex::Parameter::GetSchema,
    &Lumadex::ConvTable::GetSchema,
    &Lumadex::CrossfadeTable::GetSchema,
    &Lumadex::EffectTable::GetSchema,
    &Lumadex::CueBody::GetSchema,
    &Lumadex::GroupBody::GetSchema,
    &Lumadex::PaletteBody::GetSchema,
    &Lumadex::Scene::GetSchema,
    &Lumadex::SceneBody::GetSchema,
    &Lumadex::Page::GetSchema,
    &Lumadex::MasterDescriptor::GetSchema,
    &Lumadex::Directory::GetSchema,
    &Lumadex::Type::GetSchema,
    &Lumadex::UserKindArray::GetSchema,
    &Library::GetSchema,
    &Lumadex::FileEntryArray::GetSchema,
    &Lumadex::FileContentArray::GetSchema,
    &Lumadex::PreviewPackageArray::GetSchema,
    &Lumadex::PlotArray::GetSchema,
    &Lumadex::BatchArray::GetSchema,
};

// Each stage call in the log before the stage runs, so that whoever
// started the node follows its way up and down.
template <init_stage_code Code, void (*Stage)(bool, init_stage_code, ord)>
void Traced(bool up, init_stage_code next, ord attempt)
{
    if (up)
        OS_LOG(NodeAppLogContext(), Os::Log::Information, "Stage " << Code << " up, attempt " << attempt);
    else
        OS_LOG(NodeAppLogContext(), Os::Log::Information, "Stage " << Code << " down");
    Stage(up, next, attempt);
}

// Each row gives its code twice, as the table's key and as the number Traced logs, and the two
// must agree. The row with NoStage and no function closes the table, so new stages go above it.
AppInitStage const node_stages[] = {
    {10, &Traced<10, &GetAppStatics>},
    {30, &Traced<30, &NodeNetworkInit>},
    {LanStage, &Traced<LanStage, &NodeZubNetInit>},
    {DatabaseStage, &Traced<DatabaseStage, &NodeRigwireInit>},
    {60, &Traced<60, &NodeShowDatabaseInit>},
    {70, &Traced<70, &Lumadex::JoinShow>},
    {71, &Traced<71, &NodeArraySignalsInit>},
    {80, &Traced<80, &Lumadex::LogicalNodeWait>},
    {81, &Traced<81, &NodeNetNumInit>},
    {RunStage, &Traced<RunStage, &Rx5kAppRun>},
    {MismatchStage, &Traced<MismatchStage, &NodeVersionMismatch>},
    {ReloadStage, &Traced<ReloadStage, &Rx5kSwReload>},
    {GutApplication::NoStage, nullptr},
};

} // namespace

AppInitStage const* NodeStageTable()
{
    return node_stages;
}

// Takes 1 to 65535: "65535" passes, "0" and "65536" do not. The port is left untouched when the
// result is false.
bool ParseSessionPort(char const* text, std::uint16_t& port)
{
    unsigned long long value = 0;
    if (!ParseUnsigned(text, value) || value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Both the clearing of stale images and the download ask here, so they work in the same directory;
// with no temp directory set that is the current one.
std::string ImageDirectory()
{
    qor::string<wchar_t> const& temp = GutApplication::Get()->GetTempDirectory();
    return temp.empty() ? std::string(".") : Narrow(temp);
}

// Going up, reads the settings file, lays the command line's port and net number over it,
// publishes the result and writes it back where needed. Going down only drops the data in memory.
void GetAppStatics(bool up, init_stage_code next, ord)
{
    if (!up) {
        STAGE_DOWN_LOG(Os::Log::Information, "Clearing config data");
        Node::persistentData = nullptr;
        Node::constantData.reset();
        return;
    }
    STAGE_LOG(Os::Log::Information, "Loading config data");
    GutApplication& application = *GutApplication::Get();
    unsigned long long instance = 1;
    // ParseUnsigned may have stored a number before refusing the text: "3x" leaves 3 behind, so
    // the 1 has to be put back.
    if (char const* const argument = application.FindArgument("instance");
        argument && !ParseUnsigned(argument, instance))
        instance = 1;

    qor::gtext name(
        Os::make_path(application.GetPersistentDirectory().c_str(), application.GetSettingsFilename().c_str()).c_str());
    // The instance number becomes part of the settings path, so it must be settled before the file
    // is read.
    name % static_cast<unsigned int>(instance);
    qor::gstring const path(name.c_str());
    Node::persistentDataFile = Comm::ObjectFile(path);
    bool badSkip = false;
    Comm::ObjectRef<Lumadex::PersistentNodeData> settings(
        Comm::ObjectFile::ReadObject(path, nullptr, false, 0xFFFFFFFF, throw_off, badSkip).get());
    bool write = false;
    // Without readable settings the node starts from the defaults and writes them out, so that the
    // next start finds a file.
    if (!settings) {
        settings = Comm::ObjectRef<Lumadex::PersistentNodeData>(new Lumadex::PersistentNodeData);
        write = true;
    } else if (settings->portNum == 0) {
        STAGE_LOG(Os::Log::Error, "Invalid session port 0");
        // Settings read from the file are cloned before a field is changed, here and for both
        // arguments below; a further override should do the same.
        settings.clone();
        settings->portNum = Lumadex::PersistentNodeData::DefaultPort;
        write = true;
    }
    // An accepted port is written to the file, so it also holds for later starts without the
    // argument. A refused one is logged and leaves the port as it was.
    if (char const* const argument = application.FindArgument("port")) {
        std::uint16_t port = 0;
        if (ParseSessionPort(argument, port)) {
            settings.clone();
            settings->portNum = port;
            write = true;
        } else {
            STAGE_LOG(Os::Log::Error, "Invalid session port " << argument);
        }
    }
    if (char const* const argument = application.FindArgument("netnum")) {
        unsigned long long netnum = 0;
        // The net number is stored in 32 bits: 4294967295 still fits, 4294967296 is refused.
        if (ParseUnsigned(argument, netnum) && netnum <= 0xFFFFFFFFull) {
            settings.clone();
            settings->userNum = static_cast<std::uint32_t>(netnum);
        } else {
            STAGE_LOG(Os::Log::Error, "Invalid net number " << argument);
        }
        write = true;
    }
    Node::persistentData = settings;
    // The settings are already published, so a failed write does not stop the start: the node runs
    // on with them in memory, and only their keeping is lost.
    if (write && !Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(settings.get()), path, nullptr, false,
                                                Comm::ObjectFile::CurrentFileVersion, throw_off, true,
                                                Comm::ObjectFile::PrivateFileMode))
        STAGE_LOG(Os::Log::Error, "Settings file not written");
    application.SetNodeIndex(settings->userNum);
    ApplyNodeSettings();
    Node::constantData.reset(
        new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(NodeClass), static_cast<unsigned int>(instance)));
    // An image left by a run that ended before it was installed is stale.
    SoftwareImage::RemoveStale(ImageDirectory());
    // The node can come through this stage more than once in a process, and going down does not
    // stop the panel, so the flag keeps it from being started again.
    static bool panelStarted = false;
    if (!panelStarted && Os::Platform().GetQorProductType() == Os::ProductRx5200) {
        panelStarted = true;
        Rx5FrontPanelInitialize();
    }
    Os::ChangeState(next);
}

// Waits for the LAN adapter to have an address. One attempt makes 4 checks with 250 ms after each
// miss, about a second in all, and shows a dot per miss; after that the stage is retried with no
// limit of its own.
void NodeNetworkInit(bool up, init_stage_code next, ord attempt)
{
    if (!up)
        return;
    STAGE_LOG(Os::Log::Information, "Initializing node network");
    // The string table may be absent, too short or without this entry; the wait then goes on
    // without the text.
    if (_string_table && WaitingForNetworkText < _string_table_size && _string_table[WaitingForNetworkText])
        Info(_string_table[WaitingForNetworkText]);
    ZubNet::Adapter& lan = ZubNet::Get()->GetAdapter();
    // The preference is set on the first attempt only; retries leave the adapter's choice alone.
    if (attempt == 1)
        lan.SetPreferredAdapter(Lumadex::GetZubNetAdapter());
    // On an Rx5200 the preferred adapter itself must have an address; on other products whichever
    // adapter is current will do.
    bool const rack = Os::Platform().GetQorProductType() == Os::ProductRx5200;
    for (unsigned int check = 0; check < AdapterChecks; ++check) {
        Os::NetworkAdapter const adapter = rack ? lan.GetPreferredAdapter() : lan.GetCurrentAdapter();
        if (adapter.GetAddress() != 0) {
            Info(L" OK\n");
            Os::ChangeState(next);
            return;
        }
        Os::PseudoBlockEvent wait;
        wait.Wait(AdapterWaitMs);
        // The application can start to quit during the wait. Returning here asks for neither the
        // next stage nor a retry.
        if (GutApplication::Get()->IsQuitting())
            return;
        Info(L".");
    }
    Info(L"\n");
    Os::RetryState();
}

void NodeZubNetInit(bool up, init_stage_code next, ord attempt)
{
    if (!up) {
        // The monitor goes first: its thread works through the reload service, which was started
        // on top of the LAN framework.
        ReloadMonitor::Get().Stop();
        Lumadex::ZubNetInit(false, next, attempt);
        return;
    }
    Lumadex::ZubNetInit(true, next, attempt);
    // With the framework down Start would return false, and that would be reported below as a
    // failure of the reload service.
    if (!ZubNet::Get()->IsInitialized())
        return;
    // A failure here is logged and shown but changes no stage, so the node can go on without the
    // reload monitor.
    if (!ReloadMonitor::Get().Start()) {
        STAGE_LOG(Os::Log::Critical, "ZubSwr init failure");
        Os::Error(L"Software reload init failure", nullptr);
    }
}

// Makes the database client, and the ArtNet adapter after it. Both the way up and the way down
// depend on the order of the steps.
void NodeRigwireInit(bool up, init_stage_code next, ord)
{
    Rx5kApplication& application = Rx5kApplication::Get();
    if (!up) {
        application.BeaconListener().Finalize();
        application.Led().Stop();
        s_database = qor::counted_ref<Comm::Database>();
        Lumadex::Database::Clean();
        // The registration is looked up by the adapter's name, so it has to be removed while the
        // ArtNet adapter can still give it.
        Os::NetworkAdapterMonitor::Get()->Unregister(ArtNet::Adapter::Get().GetName(), 0xFFFF, &application);
        ArtNet::Adapter::Shutdown();
        return;
    }
    application.Led().Start();
    // Without the listener the node returns to the LAN stage before a client or an adapter is
    // made.
    if (!application.BeaconListener().Initialize()) {
        Os::ChangeState(LanStage);
        return;
    }
    ShowState(L"Connecting");
    ShowServer(L"No server", false);
    qor::counted_ref<Comm::Database> const client(new Comm::Client(1));
    // The schemas go in before the client is set as the database, so code that gets it from there
    // finds them registered.
    for (Comm::SchemaRef (*schema)() : node_schemas)
        client->RegisterSchema(schema());
    s_database = client;
    Lumadex::Database::Set(client);
    // The name is set before the adapter is initialised, and the monitor is registered last
    // because it asks the adapter for that name.
    ArtNet::Adapter::Set(Lumadex::GetRigwireAdapter().GetName());
    ArtNet::Adapter::Initialize();
    Os::NetworkAdapterMonitor::Get()->Register(ArtNet::Adapter::Get().GetName(), 3, &application);
    Os::ChangeState(next);
}

// Puts the transponders around the opening of the show database: the show's is connected before it
// and the physical nodes' after it, and the way down undoes the three steps in reverse. Moving on
// is left to Lumadex::ShowDatabaseInit, which gets the next code.
void NodeShowDatabaseInit(bool up, init_stage_code next, ord attempt)
{
    if (!up) {
        NodeAppPhysicalTransponder::Get().disconnectFromDB();
        Lumadex::ShowDatabaseInit(false, next, attempt);
        ShowDbTransponder::Get().disconnectFromDB();
        return;
    }
    ShowDbTransponder::Get().connectToDB();
    Lumadex::ShowDatabaseInit(true, next, attempt);
    NodeAppPhysicalTransponder::Get().connectToDB();
}

void NodeArraySignalsInit(bool up, init_stage_code next, ord)
{
    // The connections stay in place on the way down; the next way up replaces them.
    if (!up)
        return;
    Rx5kApplication* const application = &Rx5kApplication::Get();
    // Connected once, however often the node comes back to this stage: the
    // arrays outlive the show's close.
    QObject::disconnect(Lumadex::LogicalNodeArray::GetArray().get(), &Comm::Array::txChangeAsTemplate, application,
                        &Rx5kApplication::rxLogicalNodeChange);
    QObject::disconnect(Lumadex::PhysicalNodeArray::GetArray().get(), &Comm::Array::txObjectChange, application,
                        &Rx5kApplication::PhysicalNodeChanged);
    // Only the connects are verified: on the first visit there is nothing to disconnect, and those
    // calls return false. The handlers run directly on whichever thread emits the change.
    Verify(QObject::connect(Lumadex::LogicalNodeArray::GetArray().get(), &Comm::Array::txChangeAsTemplate, application,
                            &Rx5kApplication::rxLogicalNodeChange, Qt::DirectConnection));
    Verify(QObject::connect(Lumadex::PhysicalNodeArray::GetArray().get(), &Comm::Array::txObjectChange, application,
                            &Rx5kApplication::PhysicalNodeChanged, Qt::DirectConnection));
    Os::ChangeState(next);
}

// Lets the node go on only if its net number is free among nodes of its own type. With index 7,
// another device of the same type with index 7 holds it here, while one with index 8, or one of
// another type, does not.
void NodeNetNumInit(bool up, init_stage_code next, ord)
{
    if (!up)
        return;
    Gut::Guid const& own = GutApplication::Get()->GetGuid();
    for (ZubNet::Node::Attributes const& node : ZubNet::Get()->GetAttributesManager().GetAttributesList(true)) {
        Gut::Guid const& other = node.GetGuid();
        // The device id tells a real duplicate from the node's own entry in the list, which
        // matches in type and index too.
        if (other.GetNodeType() == own.GetNodeType() && other.GetNodeIndex() == own.GetNodeIndex() &&
            !(other.GetDeviceId() == own.GetDeviceId())) {
            STAGE_LOG(Os::Log::Information, "Net number " << own.GetNodeIndex() << " is already in use by node "
                                                          << other.GetTextName(true).c_str());
            Info(L"Duplicate Net Number\n");
            // No stage change is asked for, so the node stays at this stage with the message
            // shown.
            return;
        }
    }
    Os::ChangeState(next);
}

// Brings the playback engine up and down. It is the last step of a normal start, so it ignores the
// next code and stays here unless a part fails.
void Rx5kAppRun(bool up, init_stage_code, ord)
{
    if (!up) {
        STAGE_DOWN_LOG(Os::Log::Information, "Terminating playback engine");
        // The output thread ends before the devices, the timecode and the playback state are taken
        // down, as it was started only after they were up.
        StopOutputThread();
        Rx5kApplication::Get().DmxDevices().Shutdown();
        FinalizeTimecode();
        Boss::Clean();
        GearBox::ServiceStop();
        Lumadex::CueState::Cleanup();
        Lumadex::CleanupResolvedSpaces();
        return;
    }
    STAGE_LOG(Os::Log::Information, "Initializing playback engine");
    // Checked first, so that a failure returns to the LAN stage with no part of the engine
    // started.
    if (!UpdateFixtureAdapterSettings()) {
        Os::ChangeState(LanStage);
        return;
    }
    Lumadex::CueState::Initialise();
    InstallPlaybackControl();
    Boss::Get().CheckPlaybacks();
    // Timecode is not tried when the DMX devices fail; a failure of either returns the node to the
    // LAN stage.
    if (!Rx5kApplication::Get().DmxDevices().Initialize() || !InitializeTimecode()) {
        Os::ChangeState(LanStage);
        return;
    }
    // The sync and the schedule are finished before the output thread starts, so the thread does
    // not begin ahead of them.
    Boss::Get().Sync(Lumadex::LogicalNodeArray::GetArray()->GetMyNodeId());
    Boss::Get().BuildSchedule();
    Node::UpdateMyRunStatus(Gut::Running);
    Info(L"Outputs Active\n");
    StartOutputThread();
    GearBox::ServiceStart(GutApplication::Get()->GetGuid().GetTextName(true));
}

// Shows the notice and asks for no other stage, so the node stays here until something else moves
// it.
void NodeVersionMismatch(bool up, init_stage_code, ord)
{
    if (up)
        Info(L"Software Version Mismatch\n");
}

// Downloads the new software image and quits the application once it is stored; a failed download
// puts the node back on its way to running with the software it has.
void Rx5kSwReload(bool up, init_stage_code, ord)
{
    if (!up)
        return;
    STAGE_LOG(Os::Log::Information, "Initiating software reload");
    std::string error;
    // Store provides the stream and the lambda fills it. The lambda gives false when there is no
    // reload service or the download fails.
    bool const stored = SoftwareImage::Store(
        ImageDirectory(),
        [](qor::ostream& out) { return ZubSwr::Get() && ZubSwr::Get()->GetLoader().Download(ImageDeviceCode, out); },
        error);
    if (stored) {
        // Quit is given -257 on this path only, and no further stage is asked for.
        GutApplication::Get()->Quit(-257);
        return;
    }
    STAGE_LOG(Os::Log::Error, "Software reload failure: " << error.c_str());
    // Goes back to the database stage and not to the LAN stage, so the node connects anew and does
    // not stay stuck in the reload.
    Os::ChangeState(DatabaseStage);
}
