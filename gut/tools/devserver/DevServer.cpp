/*
 * Runs the server as a chain of stages, then as a message handler. Start writes the settings and
 * hands the stage table to the framework; a stage defined here asks for the next one with
 * Os::ChangeState, and does not on failure. Ready, the last one, starts the web remote and a
 * timer. From then on key and timer messages enter HandleMessage, and both paths end in Go, which
 * finds the master's cuelist, sends its next cue and counts on. The stages and the info hook are
 * plain functions, so they reach the object through Application::Get, which needs a living
 * Application.
 */
#include "tools/devserver/DevServer.h"

#include "tools/devserver/DemoPlaybacks.h"
#include "tools/showgen/DemoShow.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_server.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_startup.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "playback/ferrel/playmessage.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/store/comm_object_file.h"
#include "system/messaging/message_types.h"
#include "system/os/osfilesystem.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "web/webZub/remote/skarn_remote.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <unistd.h>

#include <cstdio>

#include <iterator>
#include <mutex>

namespace DevServer {

namespace {

// The show's database id, by which the node programs join it.
constexpr std::uint32_t ShowDatabaseId = 1;
// Go to a cue.
constexpr std::uint32_t GoCommand = 2;

// Set by the constructor and cleared by the destructor; Get dereferences it unchecked, so nothing
// may call Get outside that span.
Application* s_application = nullptr;
// Held by Say for a whole line, so that lines of two threads do not mix.
qor::checked_mutex s_outputLock;

// Null gives an empty string. Newlines are dropped so that one text stays one line of output, and
// each character is cut to a single char, which keeps ASCII intact.
std::string Narrow(wchar_t const* text)
{
    std::string narrow;
    for (; text && *text; ++text)
        if (*text != L'\n')
            narrow.push_back(static_cast<char>(*text));
    return narrow;
}

// Widens byte by byte without decoding, so it is meant for ASCII text.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

void SayInfo(wchar_t const* text, unsigned int*)
{
    Application::Get().Say("info " + Narrow(text));
}

// The machine's settings: the session port and the console's net number,
// kept beside the show.
bool LoadSettings()
{
    qor::gstring const path(Wide(Application::Get().Directory() + "/devserver_settings.%").c_str());
    Comm::ObjectRef<Lumadex::PersistentNodeData> settings(new Lumadex::PersistentNodeData);
    settings->userNum = DemoShow::ConsoleNetNumber;
    settings->portNum = Port;
    // The file is written before the node's globals are set: on failure they stay untouched and
    // Start quits before a stage is begun.
    if (!Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(settings.get()), path, nullptr, false,
                                       Comm::ObjectFile::CurrentFileVersion, throw_off, true,
                                       Comm::ObjectFile::PrivateFileMode))
        return false;
    GutApplication::Get()->SetNodeIndex(settings->userNum);
    ::Node::persistentData = settings;
    ::Node::persistentDataFile = Comm::ObjectFile(path);
    ::Node::constantData.reset(
        new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::ConsoleClient::TypeCode), 0));
    return true;
}

// The code and the stage are template arguments, so each instance is a plain function that fits
// the stage table. The line is written for attempts up to 1 only; a later attempt runs the stage
// without logging it again.
template <init_stage_code Code, void (*Stage)(bool, init_stage_code, ord)>
void Traced(bool up, init_stage_code next, ord attempt)
{
    if (attempt <= 1)
        Application::Get().Say("devserver stage " + std::to_string(Code) + (up ? " up" : " down"));
    Stage(up, next, attempt);
}

// The show below the directory, served by this machine as its active server.
void Serve(bool up, init_stage_code next, ord)
{
    // On the way down the array pointers go first, while the database is still there, then the
    // clock, then the database. IsSet guards the close, since this may run with no database set.
    if (!up) {
        Lumadex::CleanupStaticArrayPointers();
        ZubClock::Get().Finalize();
        if (Lumadex::Database::IsSet())
            Lumadex::Database::Get()->Close(Task::NullProgress);
        Lumadex::Database::Clean();
        return;
    }
    std::wstring const show = DemoShow::PathIn(Application::Get().Directory());
    qor::counted_ref<Lumadex::Database::Server> const server(new Lumadex::Database::Server(ShowDatabaseId));
    server->SetName(DemoShow::Name);
    server->SetPath(Wide(Application::Get().Directory()).c_str());
    Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(server.get()));
    Lumadex::Database::Set(qor::counted_ref<Comm::Database>(server.get()));
    // The checks run left to right and stop at the first failure: the show's identifier, opening
    // the database, the clock. The one error line stands for any of the three, and the return
    // leaves the next stage unasked.
    if (!Lumadex::ShowIdentifier::Get(show.c_str()).IsValid() || !server->Open() || !ZubClock::Get().Initialize()) {
        Application::Get().Say("devserver error: the show at " + Narrow(show.c_str()) + " did not open");
        GutApplication::Get()->Quit(-1);
        return;
    }
    Lumadex::SetupStaticArrayPointers();
    Application::Get().Say("devserver serving " + Narrow(show.c_str()) + " on port " + std::to_string(Port));
    Os::ChangeState(next);
}

// The console's user, logged in on this machine's own node.
void Login(bool up, init_stage_code next, ord)
{
    if (!up)
        return;
    qor::counted_ref<Lumadex::ShowUserArray> const users = Lumadex::ShowUserArray::GetArray();
    // A missing user array counts as a failed login and ends the server the same way.
    if (!users || !users->Login(DemoShow::UserName, L"")) {
        Application::Get().Say("devserver error: user " + Narrow(DemoShow::UserName) + " was not logged in");
        GutApplication::Get()->Quit(-1);
        return;
    }
    Os::ChangeState(next);
}

// The console's playback library: the show state and the playbacks of the
// cloud, which the node's engine follows.
void StartPlayback(bool up, init_stage_code next, ord)
{
    if (!up) {
        // Playbacks are finalized before the library itself. The library may not be up here, as
        // when pb::Initialize threw, hence the check before Finalize.
        pb::Playback::StaticFinalize();
        if (pb::IsInitialized())
            pb::Finalize();
        return;
    }
    DemoPlaybacks::Install();
    try {
        pb::Initialize();
    } catch (qor::reinit_now const&) {
        // Leaves without asking for the next stage and without quitting, so Ready is not requested
        // from this call.
        return;
    }
    Os::ChangeState(next);
}

void Ready(bool up, init_stage_code, ord)
{
    // Undoes the start in reverse: the watch goes first, so no timer message sends a go while the
    // remote is being taken down.
    if (!up) {
        Application::Get().StopWatch();
        Application::Get().StopRemote();
        return;
    }
    Application::Get().StartRemote();
    std::string why;
    // A refusal here is only reported, and the server still becomes ready. The watch starts last,
    // so the playback has been looked up or made before the first automatic go. Master indexes
    // count from 0 and are printed from 1.
    if (!Application::Get().Attach(DemoShow::Master, why))
        Application::Get().Say("devserver no playback on master " + std::to_string(DemoShow::Master + 1) + ": " + why);
    Application::Get().Say("devserver ready");
    Application::Get().StartWatch();
}

// Stages in rising order, closed by the NoStage entry. Each code stands twice, as the table's key
// and as Traced's argument; the two must agree, or the log names the wrong stage.
AppInitStage const stages[] = {
    {40, &Traced<40, &Lumadex::ZubNetInit>},
    {50, &Traced<50, &Serve>},
    {60, &Traced<60, &Lumadex::JoinShow>},
    {70, &Traced<70, &Lumadex::LogicalNodeWait>},
    {75, &Traced<75, &Login>},
    {80, &Traced<80, &StartPlayback>},
    {90, &Traced<90, &Ready>},
    {GutApplication::NoStage, nullptr},
};

// The cuelist item the default page puts on the master; none without.
std::optional<Lumadex::PlayBackDescriptor> PlaybackOnMaster(unsigned int masterIndex)
{
    // A missing page array yields an empty reference, so it ends in the same empty result as a
    // missing page.
    Comm::ArrayRef const pages = Lumadex::Database::Get()->GetArray(Lumadex::Page::ArrayId);
    Comm::ConstObjectRef<Lumadex::Page> const page(pages ? pages->GetObject(Lumadex::Page::DefaultPageId, throw_off)
                                                         : Comm::ObjectRef<Comm::Object>());
    if (!page)
        return std::nullopt;
    // The first matching entry wins; entries of other surfaces, or holding something other than a
    // cuelist, are passed over.
    for (Lumadex::PageEntry const& entry : page->pageEntries)
        if (entry.surfaceType == Lumadex::SurfaceType_Console && entry.masterIndex == masterIndex &&
            entry.playbackDescriptor.type == Lumadex::PlayBackType_List)
            return entry.playbackDescriptor;
    return std::nullopt;
}

} // namespace

std::optional<unsigned int> MasterIndexOf(unsigned int masterId)
{
    // For 0x2002 the surface is 2 and the slot 2, giving (2 - 1) * 10 + 0 = 10; 0xF00B gives 14 *
    // 10 + 9 = 149. Slots 2 to 11 are the ten masters of a surface, so 0x100C, slot 12, is none.
    // Surface 0 is refused before the unsigned subtraction could wrap. Bits above 15 are ignored.
    unsigned int const surface = (masterId >> 12) & 0xF;
    unsigned int const slot = masterId & 0xFFF;
    if (surface == 0 || slot < 2 || slot > 11)
        return std::nullopt;
    return (surface - 1) * 10 + (slot - 2);
}

Application::Application(std::string directory, int argc, char const* const* argv)
    : GutConsoleApplication(L"devserver", argc, argv, Critical, 0, true), m_directory(std::move(directory))
{
    // The pointer is set before the hook, because SayInfo calls Get. The former hook is already
    // kept: m_info's initializer read Os::Info before this body runs.
    s_application = this;
    Os::Info = &SayInfo;
}

Application::~Application()
{
    // The remote goes while the application can still be reached, and the hook is restored before
    // the pointer is cleared, so that SayInfo does not meet a null one.
    m_remote.reset();
    Os::Info = m_info;
    s_application = nullptr;
}

Application& Application::Get()
{
    return *s_application;
}

void Application::Say(std::string const& line)
{
    std::string const whole = line + "\n";
    qor::checked_lock hold(s_outputLock);
    // A write may take only part of the line: if 12 of 20 bytes go out, the next pass sends the
    // other 8. On an error or a zero result the rest of the line is dropped.
    for (std::size_t written = 0; written < whole.size();) {
        ssize_t const n = ::write(STDOUT_FILENO, whole.data() + written, whole.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void Application::Start()
{
    // Settings come first, since they set the node index and the node data before any stage runs.
    // After a failure the caller still enters Run, with the quit already requested.
    if (!LoadSettings()) {
        Say("devserver error: the settings file could not be written in " + m_directory);
        Quit(-1);
        return;
    }
    Initialise(stages);
}

bool Application::Go(unsigned int masterIndex, std::string& why)
{
    // Every refusal returns before the counters change, so the next press tries the same cue
    // again.
    if (!pb::IsInitialized()) {
        why = "the playback library is not running";
        return false;
    }
    std::optional<Lumadex::PlayBackDescriptor> const descriptor = PlaybackOnMaster(masterIndex);
    if (!descriptor) {
        why = "no cuelist on master " + std::to_string(masterIndex + 1);
        return false;
    }
    unsigned int const item = descriptor->item.ObjectHalf();
    Comm::ConstObjectRef<Lumadex::Cuelist> const list(Lumadex::Cuelist::parray
                                                          ? Lumadex::Cuelist::parray->GetObject(item, throw_off)
                                                          : Comm::ObjectRef<Comm::Object>());
    // A master not seen before gets 0 here, which is its first cue. With three cues, places 0 to 2
    // are sent and the fourth go is refused.
    std::size_t const next = m_nextCue[masterIndex];
    if (!list || next >= list->cues.m_list.size()) {
        why = "cuelist item " + std::to_string(item) + " has no cue after the last one sent";
        return false;
    }
    // The same lookup as in Attach, so the go addresses the playback that was announced at the
    // start.
    pb::HPlayback const playback = pb::Playback::FindOrCreate(*descriptor, false);
    if (!playback.IsValid()) {
        why = "no playback of the cloud for cuelist item " + std::to_string(item);
        return false;
    }
    GoCue_PlayMessage go(playback->guid);
    go.command = GoCommand;
    // The first go carries 1, and each one sent after it one more.
    go.sequence_number = m_goSequence[masterIndex] + 1;
    // The place was checked against the list's size above, so the iterator stays short of the end.
    go.cueId = std::next(list->cues.m_list.begin(), static_cast<std::ptrdiff_t>(next))->ObjectHalf();
    if (!go.Tx(true)) {
        why = "the play message did not leave";
        return false;
    }
    // Counted on only after the message has left; moving this before Tx would skip a cue on a
    // failed send.
    m_nextCue[masterIndex] = next + 1;
    m_goSequence[masterIndex] = go.sequence_number;
    Say("devserver go master=" + std::to_string(masterIndex + 1) + " cuelist=" + std::to_string(item) +
        " cue=" + std::to_string(go.cueId) + " playback=" + std::to_string(playback->guid.Serial()));
    return true;
}

bool Application::Attach(unsigned int masterIndex, std::string& why)
{
    // Finds the playback as Go does but sends nothing and leaves the cue counters alone, so the
    // first go still starts at the first cue.
    std::optional<Lumadex::PlayBackDescriptor> const descriptor = PlaybackOnMaster(masterIndex);
    if (!descriptor) {
        why = "no cuelist on master " + std::to_string(masterIndex + 1);
        return false;
    }
    pb::HPlayback const playback = pb::Playback::FindOrCreate(*descriptor, false);
    if (!playback.IsValid()) {
        why = "no playback of the cloud for cuelist item " + std::to_string(descriptor->item.ObjectHalf());
        return false;
    }
    Say("devserver playback master=" + std::to_string(masterIndex + 1) + " cuelist=" +
        std::to_string(descriptor->item.ObjectHalf()) + " playback=" + std::to_string(playback->guid.Serial()));
    return true;
}

bool Application::HandleMessage(Gut::Message const& message)
{
    switch (message.GetMID()) {
    case Gut::MID_TIMER_EVENT:
        // Timer messages other than the watch's belong to the playback library. The id 0 means no
        // watch, so it must not match a message carrying 0.
        if (m_watchTimer != 0 && message.GetData1() == m_watchTimer)
            Watch();
        else
            pb::HandleMessage(message);
        return true;
    case Gut::MID_PROCESS_OSC_HARDWARE_ON:
        // Other keys are taken as handled and do nothing; so is GO with an id that names no
        // master.
        if (message.GetData1() != GoKey)
            return true;
        if (std::optional<unsigned int> const master = MasterIndexOf(message.GetData2())) {
            std::string why;
            if (!Go(*master, why))
                Say("devserver go refused: " + why);
        }
        return true;
    case Gut::MID_PROCESS_OSC_HARDWARE_OFF:
        // The release is swallowed, so one press and release make one go.
        return true;
    default:
        return GutConsoleApplication::HandleMessage(message);
    }
}

// The remote's page of this tool: one GO for the first master. The format
// check leaves the page as written.
// clang-format off
constexpr char GoPage[] = R"page(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Demo Show</title></head>
<body>
<h1>Demo Show</h1>
<button id="go" onclick="press()">GO</button> master 1
<p id="answer"></p>
<script>
function press() {
    fetch("/zub/hardware/go?master=1").then(function(r) {
        document.getElementById("answer").textContent = "GO: " + r.status;
    });
}
</script>
</body></html>
)page";
// clang-format on

void Application::StartRemote()
{
    // The remote serves the application's web remote directory: the page
    // of this tool, beside the show.
    std::string const pages = m_directory + "/remote";
    if (!Os::is_directory(pages.c_str()))
        Os::directory_make(Wide(pages).c_str(), true, false);
    // The page is rewritten at every start, replacing an older one. If it cannot be opened, the
    // remote is started all the same.
    if (std::FILE* const page = std::fopen((pages + "/index.html").c_str(), "we")) {
        std::fputs(GoPage, page);
        std::fclose(page);
    }
    SetZubRemoteDirectory(Wide(pages).c_str());
    // An existing remote is kept and only told of the node; whether it runs is read after that
    // call.
    if (!m_remote)
        m_remote = std::make_unique<skarn_Remote>();
    m_remote->nodeChanged();
    Say(m_remote->isRunning() ? "devserver remote on port " + std::to_string(skarn_Remote::Port)
                              : std::string("devserver remote off: the console's node has it switched off"));
}

void Application::StopRemote()
{
    m_remote.reset();
}

void Application::StartWatch()
{
    // 0 stands for no timer, so a second call does not start another.
    if (m_watchTimer == 0)
        m_watchTimer = StartTimer(WatchMs);
}

void Application::StopWatch()
{
    if (m_watchTimer != 0)
        KillTimer(m_watchTimer);
    // Cleared so that HandleMessage no longer matches the old id and StartWatch can start anew.
    m_watchTimer = 0;
}

// The demo's processor node running: one go of the first master.
void Application::Watch()
{
    // Runs at every tick, but does nothing until the network is up, and nothing more once the go
    // was tried.
    if (m_wentOnRunning || !ZubNet::Get()->IsInitialized())
        return;
    for (ZubNet::Node::Attributes const& node : ZubNet::Get()->GetAttributesManager().GetAttributesList(true)) {
        Gut::Guid const& guid = node.GetGuid();
        if (guid.GetNodeType() != OB || guid.GetNodeIndex() != DemoShow::ProcessorNetNumber ||
            node.m_runState != Gut::Running)
            continue;
        Say("devserver node " + std::to_string(DemoShow::ProcessorNetNumber) + " running");
        std::string why;
        // Shares its cue counter with the GO key: if the remote already sent cue 1, this go sends
        // the second one.
        m_wentOnRunning = Go(DemoShow::Master, why);
        if (!m_wentOnRunning)
            Say("devserver go refused: " + why);
        // One try: a refusal would be refused again.
        m_wentOnRunning = true;
        return;
    }
}

} // namespace DevServer
