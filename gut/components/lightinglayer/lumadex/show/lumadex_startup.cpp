/*
 * Brings a program stage by stage onto the LAN and into the current show and back out again, and
 * makes shows and library copies for a serving host. The stages build on one another: the network
 * gives the port and the server's id, the database stage opens the arrays, a join stage claims a
 * physical node in them, and the last stage holds until a logical node turns up. Going down, a
 * stage releases what it set up. The transponders s_trPhysical and s_trLogical are shared state,
 * connected once the database is open and cut off before it closes.
 */
#include "lightinglayer/lumadex/show/lumadex_startup.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_node_transponders.h"
#include "lightinglayer/lumadex/show/lumadex_private_directory.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_adapters.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "task/progress/NullProgress.h"
#include "zubclock/zubclock_clock.h"
#include "zublog/zublog.h"
#include "zubnet/framework/zubnet.h"

#include <QString>

#include <optional>
#include <string>

namespace Lumadex {

namespace {

// A failed database open or show join sends the program here instead of ending it.
constexpr unsigned int lan_stage = 40;
// The wait of one attempt of a node alone on the LAN, for the show's server
// or its own logical node, so that it does not spin through its retries.
constexpr unsigned int logical_node_wait_ms = 250;
constexpr unsigned int server_wait_ms = 250;

// The message stays without parentheses because callers pass a chain of << pieces that may begin
// with a plain literal, which could not be evaluated by itself.
#define STARTUP_LOG(severity, message) OS_LOG(AppStartupLogContext(), (severity), message)
#define SHUTDOWN_LOG(severity, message) OS_LOG(AppShutdownLogContext(), (severity), message)

void ShowError(wchar_t const* text)
{
    Os::Error(text, nullptr);
}

void ShowInfo(wchar_t const* text)
{
    Os::Info(text, nullptr);
}

// A whole unsigned decimal number no larger than the limit; nothing for an
// empty text, a sign, blanks or any other character.
std::optional<unsigned long> ReadNumber(char const* text, unsigned long limit)
{
    // ChildJoinShow hands over FindArgument's result unchecked, so a null pointer is an ordinary
    // input here.
    if (!text || !*text)
        return std::nullopt;
    unsigned long value = 0;
    for (char const* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(*c - '0');
        // Testing after each digit stops a long text early. With the limit 65535, "65536" grows
        // through 6553 to 65536 and is refused there, while "0080" passes as 80.
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

// The session port: the persisted settings' when the machine has them, else
// the "port" argument's, else the LAN's usual port. Nothing for an argument
// that is no port.
std::optional<std::uint16_t> SessionPort()
{
    // A persisted port of 0 counts as not set and leaves the choice to the argument.
    if (Node::persistentData && Node::persistentData->portNum != 0)
        return Node::persistentData->portNum;
    char const* argument = GutApplication::Get()->FindArgument("port");
    if (!argument)
        return PersistentNodeData::DefaultPort;
    std::optional<unsigned long> const port = ReadNumber(argument, 65535);
    // ReadNumber lets 0 through, so it is ruled out here. "0", "70000" and "80a" all end in the
    // logged error and an empty result, which makes ZubNetInit quit rather than use another port.
    if (!port || *port == 0) {
        STARTUP_LOG(Os::Log::Error, "Port argument " << argument << " is no port from 1 to 65535");
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*port);
}

// Callers return straight after this without asking for another state.
void Quit()
{
    GutApplication::Get()->Quit(-1);
}

// Null for signal and slot cuts every connection between an array and its transponder, however
// many there are. The arrays are looked up afresh, so this has to run while GetArray still finds
// them; a missing array is passed over.
void DisconnectTransponders()
{
    if (qor::counted_ref<PhysicalNodeArray> const physical = PhysicalNodeArray::GetArray())
        QObject::disconnect(physical.get(), nullptr, &s_trPhysical, nullptr);
    if (qor::counted_ref<LogicalNodeArray> const logical = LogicalNodeArray::GetArray())
        QObject::disconnect(logical.get(), nullptr, &s_trLogical, nullptr);
}

// The change signals reach the transponders once however often the show is
// opened (its arrays outlive a close), and never after it closed.
void ConnectTransponders()
{
    DisconnectTransponders();
    // A direct connection runs the slot in the thread that emits the change, before the emit
    // returns, so the slot holds up whoever made the change.
    if (qor::counted_ref<PhysicalNodeArray> const physical = PhysicalNodeArray::GetArray())
        Verify(QObject::connect(physical.get(), &Comm::Array::txObjectChange, &s_trPhysical,
                                &PhysicalTransponder::rxPhysicalNodeChange, Qt::DirectConnection));
    if (qor::counted_ref<LogicalNodeArray> const logical = LogicalNodeArray::GetArray()) {
        // Reset comes before the connect, so that it cannot undo what a change signal of the new
        // connection has set.
        s_trLogical.Reset();
        Verify(QObject::connect(logical.get(), &Comm::Array::txChangeAsTemplate, &s_trLogical,
                                &LogicalTransponder::rxLogicalNodeChange, Qt::DirectConnection));
    }
}

} // namespace

void ZubNetInit(bool up, init_stage_code next, ord)
{
    if (!up) {
        SHUTDOWN_LOG(Os::Log::Information, "Shutting down ZubNet");
        // The log service started last and stops first, while the network is still up.
        ZubLog::Get()->Shutdown();
        ZubNet::Get()->Shutdown();
        return;
    }
    STARTUP_LOG(Os::Log::Information, "Initializing ZubNet");
    std::optional<std::uint16_t> const port = SessionPort();
    // The adapter choice has to be in place before Initialize starts the network.
    if (port)
        ZubNet::Get()->GetAdapter().SetPreferredAdapter(GetZubNetAdapter());
    // An unusable port and a failed network start share this exit; the short circuit keeps
    // Initialize from being called without a port.
    if (!port || !ZubNet::Get()->Initialize(*port)) {
        STARTUP_LOG(Os::Log::Critical, "ZubNet init failure");
        ShowError(L"ZubNet init failure");
        Quit();
        return;
    }
    // A failing log service is reported but does not stop the start: the program still moves on to
    // the next stage.
    if (!ZubLog::Get()->Initialize()) {
        STARTUP_LOG(Os::Log::Error, "ZubLog init failure");
        ShowError(L"ZubLog init failure");
    }
    Os::ChangeState(next);
}

void ShowDatabaseInit(bool up, init_stage_code next, ord)
{
    if (!up) {
        SHUTDOWN_LOG(Os::Log::Information, "Shutting down show database");
        // The pointers hold the arrays: they go before the database closes.
        CleanupStaticArrayPointers();
        DisconnectTransponders();
        ZubClock::Get().Finalize();
        Database::Get()->Close(Task::NullProgress);
        return;
    }
    STARTUP_LOG(Os::Log::Information, "Initializing show database");
    qor::gtext scanning(L"Scanning for show on port %1\n");
    scanning % static_cast<unsigned int>(ZubNet::Get()->GetPort());
    ShowInfo(scanning.c_str());
    Comm::Database* const database = Database::Get();
    // Until a server is known there is no show to open, so the stage repeats itself from the top,
    // scanning message included.
    if (!database->GetServerId().IsValid()) {
        // Nothing else can reach this temporary event, so the wait just runs out its 250 ms. When
        // the program is quitting, no further attempt is asked for.
        Os::PseudoBlockEvent().Wait(server_wait_ms);
        if (!GutApplication::Get()->IsQuitting())
            Os::RetryState();
        return;
    }
    if (!ZubClock::Get().Initialize()) {
        STARTUP_LOG(Os::Log::Critical, "ZubClock init failure");
        ShowError(L"ZubClock init failure");
        Quit();
        return;
    }
    Node::UpdateMyRunStatus(Gut::ShowLoad);
    ShowInfo(L"Loading Show Database\n");
    // Without a clock the program quits, but a show that does not open only drops it back to the
    // LAN stage.
    if (!database->Open(Task::NullProgress)) {
        STARTUP_LOG(Os::Log::Critical, "Show database init failure");
        ShowError(L"Show database init failure");
        Os::ChangeState(lan_stage);
        return;
    }
    // Both calls look up arrays of the show just opened, so they have to follow a successful Open.
    ConnectTransponders();
    SetupStaticArrayPointers();
    Os::ChangeState(next);
}

// Moves on only when the node array exists and takes the new node; a missing array and a refused
// node end alike at the LAN stage. Going down takes the node out of the show again.
void JoinShow(bool up, init_stage_code next, ord)
{
    if (!up) {
        SHUTDOWN_LOG(Os::Log::Information, "Leaving show");
        if (qor::counted_ref<PhysicalNodeArray> const array = PhysicalNodeArray::GetArray())
            array->RemoveMyNode();
        return;
    }
    STARTUP_LOG(Os::Log::Information, "Joining show");
    ShowInfo(L"Joining Show\n");
    Comm::ObjectRef<PhysicalNode> const node(new PhysicalNode);
    Comm::ObjectRef<PhysicalNode> own = node;
    own->Initialize();
    qor::counted_ref<PhysicalNodeArray> const array = PhysicalNodeArray::GetArray();
    if (array && array->AddMyNode(own)) {
        Os::ChangeState(next);
        return;
    }
    STARTUP_LOG(Os::Log::Critical, "Show join failure");
    ShowError(L"Show join failure");
    Os::ChangeState(lan_stage);
}

// Adopts a node instead of adding one, which is why going down removes nothing: the node belongs
// to the program that put it into the show. A missing or malformed id quits, whereas an id the
// array does not take falls back to the LAN stage.
void ChildJoinShow(bool up, init_stage_code next, ord)
{
    if (!up) {
        SHUTDOWN_LOG(Os::Log::Information, "Leaving show");
        return;
    }
    STARTUP_LOG(Os::Log::Information, "Joining show");
    // The limit leaves out NoNode itself, the value that stands for having no node.
    std::optional<unsigned long> const id =
        ReadNumber(GutApplication::Get()->FindArgument("nodeid"), PhysicalNodeArray::NoNode - 1);
    if (!id) {
        STARTUP_LOG(Os::Log::Critical, "Node ID not found in command line arguments");
        ShowError(L"Application init failure");
        Quit();
        return;
    }
    qor::counted_ref<PhysicalNodeArray> const array = PhysicalNodeArray::GetArray();
    if (array && array->SetMyNodeId(static_cast<unsigned int>(*id))) {
        Os::ChangeState(next);
        return;
    }
    STARTUP_LOG(Os::Log::Critical, "Show join failure");
    ShowError(L"Show join failure");
    Os::ChangeState(lan_stage);
}

void LogicalNodeWait(bool up, init_stage_code next, ord attempt)
{
    if (!up)
        return;
    Node::UpdateMyRunStatus(Gut::Idle);
    qor::counted_ref<LogicalNodeArray> const array = LogicalNodeArray::GetArray();
    // The array is asked first because a logical node that existed before the transponder was
    // connected sends no signal to wait for. Only when it is absent does the attempt wait up to
    // 250 ms.
    bool const found = (array && array->GetMyNode()) || s_trLogical.Wait(logical_node_wait_ms);
    if (found) {
        STARTUP_LOG(Os::Log::Information, "Logical node found");
        Os::ChangeState(next);
        return;
    }
    // Retries come about four times a second, so the message is given on the first attempt only.
    if (attempt == 1) {
        ShowInfo(L"Idle\n");
        STARTUP_LOG(Os::Log::Information, "Waiting for logical node");
    }
    Os::RetryState();
}

bool IsShowServerHost()
{
    return GutApplication::Get()->IsPresent(SystemObjectID::Server);
}

// The server id is read on each call and not kept, so the address follows a change of server.
Net::Address GetUdpServerAddress()
{
    Gut::Guid const server = Database::Get()->GetServerId();
    return ZubNet::Get()->GetAttributesManager().GetAttributes(server, true).GetUdpAddress();
}

Net::Address GetTcpServerAddress()
{
    Gut::Guid const server = Database::Get()->GetServerId();
    return ZubNet::Get()->GetAttributesManager().GetAttributes(server, true).GetTcpAddress();
}

bool CreateShow(wchar_t const* directory, wchar_t const* description, bool securityOn, wchar_t const* userName,
                wchar_t const* password, bool allowGuestLogin, bool allowBlankPasswords)
{
    qor::gstring const show(directory ? directory : L"");
    // Taken before Create makes the directory, because the clean-up below depends on it: in a
    // directory that was there already only the ident file is deleted, and the user's other files
    // stay.
    bool const existed = Os::file_exists(show.c_str(), true);
    ShowVersion const version(GutApplication::Get()->GetSoftwareVersion());
    if (!ShowArchive::Create(show.c_str(), description, ShowType_SHOW, version))
        return false;
    if (CreateShowSecurity(show.c_str(), securityOn, userName, password, allowGuestLogin, allowBlankPasswords))
        return true;
    // A show without the security it was made with would open unguarded.
    if (existed)
        Os::file_delete(Os::make_path(show.c_str(), ShowIdentifier::FileName.c_str()).c_str());
    else
        Os::directory_delete(show.c_str(), true, throw_off);
    return false;
}

bool CopyLibrary(wchar_t const* destination, wchar_t const* source)
{
    qor::gstring const target(destination ? destination : L"");
    // A missing source would copy as an empty library.
    if (!source || !Os::is_directory(source)) {
        // The source may be null here, and a null wide pointer must not reach the stream.
        STARTUP_LOG(Os::Log::Error, "No library directory to copy at " << (source ? source : L""));
        return false;
    }
    // The working directory is made in the destination's own parent, so that putting it in place
    // needs no second copy.
    PrivateDirectory copy(Os::get_pathname(target.c_str(), true), L".library-copy-");
    if (!copy.IsMade() || !Os::directory_copy(copy.Path().c_str(), source, true, true, nullptr, nullptr, nullptr))
        return false;
    // Only a whole copy takes the destination's name.
    if (!copy.PutInPlace(target)) {
        STARTUP_LOG(Os::Log::Error, "Cannot put the library copy in place at " << target.c_str());
        return false;
    }
    return true;
}

} // namespace Lumadex

// The context is built on the first call and then shared; initialising a function's static is
// thread-safe.
Os::Log::Context const& AppStartupLogContext()
{
    static Os::Log::Context const context("Startup", GutApplicationLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& AppShutdownLogContext()
{
    static Os::Log::Context const context("Shutdown", GutApplicationLogContext(), Os::Log::All);
    return context;
}
