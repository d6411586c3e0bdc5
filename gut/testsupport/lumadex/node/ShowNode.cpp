/*
 * Runs a show node as a program driven by text commands: a reader thread queues each input line
 * and posts a message, and the handler of that message takes a line from the queue, runs it and
 * writes one "ok" or "error" answer. The "up" command prepares the machine's settings and starts
 * one of three stage tables: for a host that serves the show, a node that joins it, or a player
 * that holds only lookup tables. Stages, info texts and errors are written as "event" lines
 * through the same locked output as the answers. The remaining commands mostly read or edit the
 * current show database.
 */
#include "testsupport/lumadex/node/ShowNode.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_server.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_startup.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_client.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

namespace ShowNode {

namespace {

// Every node of the test LAN serves or mirrors the show under the id that
// the system's node programs join it by.
constexpr std::uint32_t show_database_id = 1;
// The message only says that a command waits; the text itself travels in the node's queue.
constexpr Gut::TargettedMessageType command_waiting = 1;
constexpr xtti::type_code node_class = Lumadex::LogicalNode::TypeCode;
constexpr xtti::type_code server_class = Lumadex::Server::TypeCode;

// The one node of the program, set by its constructor and cleared by its destructor. The stages
// and the Os hooks are plain functions without an object, so this is how they reach the journal.
Node* s_node = nullptr;

using Arguments = std::vector<std::string>;

// Makes a text fit for one journal line. Newlines are dropped, since a newline ends a line there,
// so L"a\nb" gives "ab"; a null text gives an empty string. Each wide character is cut to one
// char, so characters beyond one byte do not survive.
std::string Narrow(wchar_t const* text)
{
    std::string narrow;
    for (; text && *text; ++text)
        if (*text != L'\n')
            narrow.push_back(static_cast<char>(*text));
    return narrow;
}

// Widens byte by byte without decoding, so a character of several bytes becomes several wide
// characters; plain ASCII comes back unchanged through Narrow.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// A whole decimal number up to the limit.
bool Number(Arguments const& arguments, std::size_t at, unsigned long limit, unsigned long& value)
{
    // An empty word has to be refused here, because strtoul would read it as 0 and stop at its
    // end, which passes the test below.
    if (arguments.size() <= at || arguments[at].empty())
        return false;
    char* end = nullptr;
    value = std::strtoul(arguments[at].c_str(), &end, 10);
    // The whole word must have been used: "12x" stops at the x and is refused. The value is
    // written even on refusal, as with "70000" against a limit of 65535, so callers may use it
    // only after true.
    return *end == '\0' && value <= limit;
}

// Stands in for Os::Info while the node lives, so that info texts reach the journal; the second
// argument is not used.
void ShowInfo(wchar_t const* text, unsigned int*)
{
    Node::Get().Say("event info " + Narrow(text));
}

// Stands in for Os::Error while the node lives. It returns 0 at once, without waiting for anyone
// to acknowledge the error.
int ShowError(wchar_t const* text, wchar_t const*)
{
    Node::Get().Say("event error " + Narrow(text));
    return 0;
}

// The name is a pattern that ObjectFile resolves; code that needs the real file, as Settings does
// for stat, must ask ResolveFilePath first.
std::string SettingsPath()
{
    return Node::Get().Directory() + "/settings.%";
}

// The machine's settings as the node program has them: read from its file,
// or made for a first run and written there.
bool LoadSettings(unsigned long port, xtti::type_code nodeClass)
{
    qor::gstring const path(Wide(SettingsPath()).c_str());
    GutApplication* const application = GutApplication::Get();
    Comm::ObjectRef<Lumadex::PersistentNodeData> settings;
    if (Comm::ObjectFile::FileExists(path, false))
        settings = Comm::ObjectRef<Lumadex::PersistentNodeData>(
            Comm::ObjectFile::ReadObject(path, nullptr, false, 0xFFFFFFFF, throw_off, Comm::ObjectFile::Dummy).get());
    // A file that exists but yields no settings ends up here as well, and is replaced like a
    // missing one.
    if (!settings) {
        settings = Comm::ObjectRef<Lumadex::PersistentNodeData>(new Lumadex::PersistentNodeData);
        settings->userNum = application->GetNodeIndex();
        // The port given to "up" counts only when the settings are first made. With a stored port
        // of 4000, a later "up node 5000" still runs with 4000.
        settings->portNum = static_cast<std::uint16_t>(port);
        if (!Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(settings.get()), path, nullptr, false,
                                           Comm::ObjectFile::CurrentFileVersion, throw_off, true,
                                           Comm::ObjectFile::PrivateFileMode))
            return false;
    }
    // The stored number wins over the index the application started with; on a first run the two
    // are the same, since the settings were just filled from it.
    application->SetNodeIndex(settings->userNum);
    ::Node::persistentData = settings;
    ::Node::persistentDataFile = Comm::ObjectFile(path);
    ::Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(nodeClass), 0));
    return true;
}

// Each stage call in the journal before the stage runs.
template <init_stage_code Code, void (*Stage)(bool, init_stage_code, ord)>
void Traced(bool up, init_stage_code next, ord attempt)
{
    // Written before the stage is called, so that a stage which hangs or quits the program still
    // shows as the last one entered. Going up gives "event stage 50 up attempt=" and the count,
    // going down "event stage 50 down".
    Node::Get().Say("event stage " + std::to_string(Code) +
                    (up ? " up attempt=" + std::to_string(attempt) : std::string(" down")));
    Stage(up, next, attempt);
}

// The last stage of each table, so it asks for no next one. The port in the line is the one ZubNet
// reports, not the one "up" was given.
void Ready(bool up, init_stage_code, ord)
{
    if (up)
        Node::Get().Say("event ready port=" + std::to_string(ZubNet::Get()->GetPort()));
}

// The node program's stage 50: the show's client, made once and kept over
// every fall-back to the LAN stage.
void MakeClient(bool up, init_stage_code next, ord)
{
    // Going down leaves the client in place as the current database, which is why the way up has
    // to test for one.
    if (!up)
        return;
    if (!Lumadex::Database::IsSet()) {
        qor::counted_ref<Comm::Database> const client(new Comm::Client(show_database_id));
        // The schema is registered before Set makes the client current, because from then on other
        // code finds the database and looks up arrays in it.
        Lumadex::RegisterShowSchema(client);
        Lumadex::Database::Set(client);
    }
    Os::ChangeState(next);
}

// A program that only plays: its client holds the tables the engine looks
// up and nothing they are built from.
void MakeTablesClient(bool up, init_stage_code next, ord)
{
    if (!up)
        return;
    // As in MakeClient, a client made earlier is used again when the stages come up a second time.
    // Only the three table schemas are registered; the arrays= field of "tables" shows which
    // arrays the client really has.
    if (!Lumadex::Database::IsSet()) {
        qor::counted_ref<Comm::Database> const client(new Comm::Client(show_database_id));
        for (Comm::SchemaRef const& schema :
             {Lumadex::ConvTable::GetSchema(), Lumadex::CrossfadeTable::GetSchema(), Lumadex::EffectTable::GetSchema()})
            client->RegisterSchema(schema);
        Lumadex::Database::Set(client);
    }
    Os::ChangeState(next);
}

// The description a served show is made with.
qor::gstring s_description;

// A host that serves the show: its show server, current, with the show's
// arrays, opened on the show in the node's directory.
void Serve(bool up, init_stage_code next, ord)
{
    if (!up) {
        // Stage 50 can go down without a current database, when the show could not be made, hence
        // the test. Close comes before Clean, since Get needs the database to be still set.
        if (Lumadex::Database::IsSet())
            Lumadex::Database::Get()->Close(Task::NullProgress);
        Lumadex::Database::Clean();
        return;
    }
    std::wstring const show = Wide(Node::Get().Directory() + "/show");
    // A valid show already in the directory is served as it is, so the description matters only
    // when a show is made. On failure the stage quits without asking for the next one, and "event
    // ready" is never written.
    if (!Lumadex::ShowIdentifier::Get(show.c_str()).IsValid() &&
        !Lumadex::CreateShow(show.c_str(), s_description.c_str(), false, L"", L"", false, false)) {
        Node::Get().Say("event error the show was not made");
        GutApplication::Get()->Quit(-1);
        return;
    }
    // Name and directory together must lead to the same show that was looked for above: "show" in
    // the node's directory. Both are set, and the schema registered, before Open.
    qor::counted_ref<Lumadex::Database::Server> const server(new Lumadex::Database::Server(show_database_id));
    server->SetName(L"show");
    server->SetPath(Wide(Node::Get().Directory()).c_str());
    Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(server.get()));
    // The server becomes current before it opens, so that code run during Open already finds it as
    // the show database.
    Lumadex::Database::Set(qor::counted_ref<Comm::Database>(server.get()));
    if (!server->Open()) {
        Node::Get().Say("event error the show server did not open");
        GutApplication::Get()->Quit(-1);
        return;
    }
    Os::ChangeState(next);
}

// Each row names its stage code twice, for the application and for the journal line that Traced
// writes; the two must agree or the journal reports the wrong stage. The row with NoStage and no
// function ends the table.
AppInitStage const serving[] = {
    {40, &Traced<40, &Lumadex::ZubNetInit>},
    {50, &Traced<50, &Serve>},
    {90, &Traced<90, &Ready>},
    {GutApplication::NoStage, nullptr},
};
// A joining node passes three more stages than a serving host, which has its database open by the
// end of stage 50. Traced passes the attempt number on, so a stage that is tried again shows in
// the journal each time.
AppInitStage const joining[] = {
    {40, &Traced<40, &Lumadex::ZubNetInit>},
    {50, &Traced<50, &MakeClient>},
    {60, &Traced<60, &Lumadex::ShowDatabaseInit>},
    {70, &Traced<70, &Lumadex::JoinShow>},
    {80, &Traced<80, &Lumadex::LogicalNodeWait>},
    {90, &Traced<90, &Ready>},
    {GutApplication::NoStage, nullptr},
};

// The stages that join the show and wait for a logical node are left out, in keeping with a client
// that registers no node arrays of its own.
AppInitStage const playing[] = {
    {40, &Traced<40, &Lumadex::ZubNetInit>},
    {50, &Traced<50, &MakeTablesClient>},
    {60, &Traced<60, &Lumadex::ShowDatabaseInit>},
    {90, &Traced<90, &Ready>},
    {GutApplication::NoStage, nullptr},
};

std::string Up(Arguments const& arguments)
{
    unsigned long port = 0;
    // The count is tested first so that arguments[0] exists for the later tests. Port 0 needs a
    // test of its own, because Number checks only the upper limit.
    if (arguments.size() < 2 || !Number(arguments, 1, 65535, port) || port == 0 ||
        (arguments[0] != "server" && arguments[0] != "node" && arguments[0] != "tables"))
        return "usage: up server <port> <description> | up node <port> | up tables <port>";
    // A second "up" is refused before anything changes, so the settings and the description of
    // running stages stay as they are.
    if (GutApplication::Get()->CurrentInitStage() != GutApplication::NoStage)
        return "the stages run already";
    bool const serves = arguments[0] == "server";
    if (serves) {
        std::string description;
        // The command line was split at blanks, so the description is joined again with single
        // spaces: "up server 5000 My show" gives "My show". Runs of blanks shrink to one, and
        // without further words the description is empty.
        for (std::size_t i = 2; i < arguments.size(); ++i)
            description += (i > 2 ? " " : "") + arguments[i];
        s_description = Wide(description).c_str();
    }
    // The settings have to be in place before Initialise, as the stages start from there.
    if (!LoadSettings(port, serves ? server_class : node_class))
        return "the settings file could not be written";
    // The "ok" that follows says only that the stages were started; whether they got through is
    // seen in the event lines.
    GutApplication::Get()->Initialise(serves ? serving : arguments[0] == "node" ? joining : playing);
    return {};
}

std::string Stats(std::string& fields)
{
    // Can be asked at any time: before "up" the port and the TCP port read 0 and the stage "none",
    // and an array that is not there gives "none" in place of this node's id.
    GutApplication* const application = GutApplication::Get();
    init_stage_code const stage = application->CurrentInitStage();
    fields = "port=" + std::to_string(ZubNet::Get()->IsInitialized() ? ZubNet::Get()->GetPort() : 0);
    fields += " stage=" + (stage == GutApplication::NoStage ? std::string("none") : std::to_string(stage));
    fields += " index=" + std::to_string(application->GetNodeIndex());
    std::uint16_t tcp = 0;
    // The TCP port comes from the attributes ZubNet keeps under this node's own GUID, so they are
    // read only once ZubNet is initialised.
    if (ZubNet::Get()->IsInitialized())
        tcp =
            ZubNet::Get()->GetAttributesManager().GetAttributes(ZubNet::GetGuid(), false).GetTcpAddress().GetHostPort();
    fields += " tcp=" + std::to_string(tcp);
    qor::counted_ref<Lumadex::PhysicalNodeArray> const physical = Lumadex::PhysicalNodeArray::GetArray();
    fields += " physical=" + (physical ? std::to_string(physical->GetMyNodeId()) : std::string("none"));
    qor::counted_ref<Lumadex::LogicalNodeArray> const logical = Lumadex::LogicalNodeArray::GetArray();
    fields += " logical=" + (logical ? std::to_string(logical->GetMyNodeId()) : std::string("none"));
    return {};
}

std::string PhysicalNodes(std::string& fields)
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    if (!array)
        return "no physical node array";
    std::string nodes;
    Comm::ConstIterator<Lumadex::PhysicalNode> node{Comm::ArrayRef(array.get())};
    // Each node reads as id, net number and port, so two nodes may give "1:1:5000,2:2:5001".
    while (node.next(Comm::ObjectIsType<Lumadex::PhysicalNode>(), throw_off))
        nodes += (nodes.empty() ? "" : ",") + std::to_string(node.GetId()) + ":" +
                 std::to_string(node->nodeData.userNum) + ":" + std::to_string(node->nodeData.portNum);
    fields = "nodes=" + (nodes.empty() ? std::string("none") : nodes);
    return {};
}

std::string AddLogical(Arguments const& arguments, std::string& fields)
{
    unsigned long netNumber = 0;
    // Any second word other than "rx5200" leaves this false, and the count test below then refuses
    // the command.
    bool const processor = arguments.size() == 2 && arguments[1] == "rx5200";
    if ((arguments.size() != 1 && !processor) || !Number(arguments, 0, 0xFFFFFFFF, netNumber) || netNumber == 0)
        return "usage: addlogical <net number 1 or more> [rx5200]";
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return "no logical node array";
    Comm::object_reference added;
    // The invalid id asks the array to choose one; AddObject puts the chosen id into the
    // reference, and the answer reports it.
    added.id = Comm::invalid_object_id;
    auto const number = static_cast<unsigned int>(netNumber);
    Lumadex::LogicalNode* const node =
        processor ? new Lumadex::OutputBox5200(number) : new Lumadex::LogicalNode(Lumadex::UserIdentifier(number));
    if (!array->AddObject(added, Comm::ObjectRef<Comm::Object>(node), throw_off))
        return "the node was not added";
    fields = "id=" + std::to_string(added.id);
    return {};
}

std::string RemoveLogical(Arguments const& arguments)
{
    unsigned long id = 0;
    // The limit fits in 32 bits, so the cast to unsigned int below loses nothing.
    if (arguments.size() != 1 || !Number(arguments, 0, 0xFFFFFFFE, id))
        return "usage: removelogical <id>";
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return "no logical node array";
    if (!array->RemoveObject(static_cast<unsigned int>(id), throw_off))
        return "the node was not removed";
    return {};
}

std::string SetRate(Arguments const& arguments)
{
    unsigned long id = 0;
    unsigned long rate = 0;
    if (arguments.size() != 2 || !Number(arguments, 0, 0xFFFFFFFE, id) || !Number(arguments, 1, 1000, rate))
        return "usage: setrate <id> <refresh rate>";
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array)
        return "no logical node array";
    // The reference is null both for an id without an object and for a logical node that is no
    // output box, so the two share one answer.
    Comm::ObjectRef<Lumadex::OutputBox> box(array->GetObject(static_cast<unsigned int>(id), throw_off).get());
    if (!box)
        return "no DMX processor of that id";
    // The array still holds the object just fetched. The change goes into a copy, and the array
    // learns of it through UpdateObject; editing the shared object would change the stored node
    // behind the array's back.
    box.clone();
    box->SetRefreshRate(static_cast<unsigned int>(rate));
    if (!array->UpdateObject(static_cast<unsigned int>(id), Comm::ObjectRef<Comm::Object>(box.get()), throw_off))
        return "the node was not updated";
    return {};
}

// The user name in this node's record; "none" without a record.
std::string MyUserName()
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const nodes = Lumadex::PhysicalNodeArray::GetArray();
    // A missing array and a missing record both end as a null reference. A record without a user
    // gives an empty name, which keeps it apart from "none".
    Comm::ObjectRef<Lumadex::PhysicalNode> const node =
        nodes ? nodes->GetMyNode() : Comm::ObjectRef<Lumadex::PhysicalNode>();
    return node ? Narrow(node->userName.c_str()) : std::string("none");
}

std::string Login(Arguments const& arguments, std::string& fields)
{
    if (arguments.empty() || arguments.size() > 2)
        return "usage: login <name> [<password>]";
    qor::counted_ref<Lumadex::ShowUserArray> const users = Lumadex::ShowUserArray::GetArray();
    if (!users)
        return "no user array";
    // A password left out is tried as an empty one.
    std::wstring const password = arguments.size() > 1 ? Wide(arguments[1]) : std::wstring();
    bool const accepted = users->Login(Wide(arguments[0]).c_str(), password.c_str());
    // A refused login is still an "ok" answer, with accepted=0. The user is read after the
    // attempt, so the field shows what the login left in this node's record.
    fields = "accepted=" + std::to_string(accepted) + " user=" + MyUserName();
    return {};
}

std::string Logout(std::string& fields)
{
    qor::counted_ref<Lumadex::ShowUserArray> const users = Lumadex::ShowUserArray::GetArray();
    if (!users)
        return "no user array";
    bool const accepted = users->Logout();
    // As with "login", a refusal shows as accepted=0, and the user name is read only after the
    // call.
    fields = "accepted=" + std::to_string(accepted) + " user=" + MyUserName();
    return {};
}

// This program's record added again through the array, as a join adds it,
// or a null record through the add manager; how long the caller was held.
std::string AddNode(Arguments const& arguments, std::string& fields)
{
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0] != "null"))
        return "usage: addnode [null]";
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    if (!array)
        return "no physical node array";
    bool added = false;
    // The steady clock is used because changes to the system time do not move it, so the
    // difference is the time spent.
    auto const start = std::chrono::steady_clock::now();
    if (arguments.empty()) {
        Comm::ObjectRef<Lumadex::PhysicalNode> own(new Lumadex::PhysicalNode);
        own->Initialize();
        added = array->AddMyNode(own);
    } else {
        // The id handed back for the null record is ignored; the answer reports this node's own id
        // in either case.
        Comm::object_reference taken;
        added = array->GetAddManager().AddNode(taken, Comm::ObjectRef<Lumadex::PhysicalNode>());
    }
    // Taken before the answer is put together, so that building the text does not count as time
    // held.
    auto const held = std::chrono::steady_clock::now() - start;
    fields = std::string("added=") + (added ? "true" : "false") + " id=" + std::to_string(array->GetMyNodeId()) +
             " us=" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(held).count());
    return {};
}

std::string SetPort(Arguments const& arguments, std::string& fields)
{
    unsigned long netNumber = 0;
    unsigned long port = 0;
    if (arguments.size() != 2 || !Number(arguments, 0, 0xFFFFFFFF, netNumber) || !Number(arguments, 1, 65535, port))
        return "usage: setport <net number> <port>";
    qor::counted_ref<Lumadex::PhysicalNodeArray> const array = Lumadex::PhysicalNodeArray::GetArray();
    if (!array)
        return "no physical node array";
    Comm::ConstIterator<Lumadex::PhysicalNode> node{Comm::ArrayRef(array.get())};
    while (node.next(Comm::ObjectIsType<Lumadex::PhysicalNode>(), throw_off)) {
        // Only the first record of this net number is edited, as the command returns from inside
        // the loop.
        if (node->nodeData.userNum != netNumber)
            continue;
        // The iterator gives the record for reading only, so it is fetched again by id. If it has
        // gone in the meantime, the loop ends and the answer is that there is no such node.
        Comm::ObjectRef<Lumadex::PhysicalNode> edited(array->GetObject(node.GetId(), throw_off).get());
        if (!edited)
            break;
        // Copied before the edit, for the same reason as in SetRate: the fetched object is the one
        // the array holds.
        edited.clone();
        edited->nodeData.portNum = static_cast<std::uint16_t>(port);
        if (!array->UpdateObject(node.GetId(), Comm::ObjectRef<Comm::Object>(edited.get()), throw_off))
            return "the node was not updated";
        fields = "id=" + std::to_string(node.GetId());
        return {};
    }
    return "no physical node of net number " + std::to_string(netNumber);
}

std::string Settings(std::string& fields)
{
    qor::gstring const path(Wide(SettingsPath()).c_str());
    // Reads the file again instead of asking the settings in memory, so the answer shows what the
    // next start would load.
    Comm::ObjectRef<Lumadex::PersistentNodeData> const settings(
        Comm::ObjectFile::ReadObject(path, nullptr, false, 0xFFFFFFFF, throw_off, Comm::ObjectFile::Dummy).get());
    if (!settings)
        return "no settings file";
    struct stat info {};
    qor::gstring const stored = Comm::ObjectFile::ResolveFilePath(path, false);
    if (::stat(Narrow(stored.c_str()).c_str(), &info) != 0)
        return "the settings file cannot be read";
    std::ostringstream mode;
    // Only the permission bits are kept, in octal: a file that its owner alone may read and write
    // gives "600".
    mode << std::oct << (info.st_mode & 0777);
    fields = "port=" + std::to_string(settings->portNum) + " usernum=" + std::to_string(settings->userNum) +
             " mode=" + mode.str();
    return {};
}

// The valid tables of class T in the array, as "id,id,...", each one's
// entries folded into the digest.
template <class T>
std::string ValidTables(Comm::ArrayRef const& tables, std::uint64_t& digest)
{
    std::string ids;
    Comm::ConstIterator<T> table(tables);
    while (table.next(Comm::ObjectIsType<T>(), throw_off)) {
        // A table that is not valid is left out of both the list and the digest.
        if (!table->IsValidTable())
            continue;
        ids += (ids.empty() ? "" : ",") + std::to_string(table.GetId());
        // Multiplying before each addition makes the order count, so the same entries in another
        // order give another digest. The arithmetic is unsigned and wraps without harm.
        digest = digest * 1099511628211u + table.GetId();
        // The cast keeps a negative entry within 16 bits: -1 adds 65535 instead of a sign-extended
        // 64-bit value.
        for (short entry : *table)
            digest = digest * 1099511628211u + static_cast<std::uint16_t>(entry);
    }
    return ids.empty() ? "none" : ids;
}

std::string Tables(std::string& fields)
{
    if (!Lumadex::Database::IsSet())
        return "no show database";
    Comm::Database* const database = Lumadex::Database::Get();
    std::string arrays;
    // Walks the whole range of array ids from the curves to the effect tables and lists those that
    // exist, so a client with only the finished tables can be told from one that also holds their
    // sources.
    for (unsigned int id = Lumadex::Curve::ArrayId; id <= Lumadex::EffectTable::ArrayId; ++id)
        if (database->GetArray(id))
            arrays += (arrays.empty() ? "" : ",") + std::to_string(id);
    Comm::ArrayRef const conv = database->GetArray(Lumadex::ConvTable::ArrayId);
    Comm::ArrayRef const fades = database->GetArray(Lumadex::CrossfadeTable::ArrayId);
    Comm::ArrayRef const effects = database->GetArray(Lumadex::EffectTable::ArrayId);
    if (!conv || !fades || !effects)
        return "the table arrays are not there";
    // One digest runs through the three calls below in their order. Nodes that hold the same valid
    // tables under the same ids, met in the same order, report the same number, so a test can
    // compare nodes without moving the tables.
    std::uint64_t digest = 14695981039346656037u;
    fields = "arrays=" + arrays + " conv=" + ValidTables<Lumadex::ConvTable>(conv, digest);
    fields += " crossfade=" + ValidTables<Lumadex::CrossfadeTable>(fades, digest);
    fields += " effect=" + ValidTables<Lumadex::EffectTable>(effects, digest);
    fields += " digest=" + std::to_string(digest);
    // The linear conversion at half level, the second path half way up and
    // the sine at a quarter of its phase, each "none" without its table.
    auto const conversion = Lumadex::FindValidTable<Lumadex::ConvTable>(conv, 1);
    fields += " convert=" + (conversion ? std::to_string(conversion->Convert(0x8000)) : std::string("none"));
    auto const fade = Lumadex::FindValidTable<Lumadex::CrossfadeTable>(fades, 2);
    // The fade runs from 0 to 0xFFFF, so the result shows the path's shape over the full range.
    fields += " fade=" + (fade ? std::to_string(fade->Crossfade(0, 0xFFFF, 0x8000)) : std::string("none"));
    auto const sine = Lumadex::FindValidTable<Lumadex::EffectTable>(effects, 1);
    fields += " effect1=" + (sine ? std::to_string(sine->Lookup(1000, 0x4000)) : std::string("none"));
    return {};
}

// Palette `id`'s body replaced in one commit by a look that maps the plot.
std::string MapPalettePlot(Arguments const& arguments)
{
    unsigned long id = 0;
    unsigned long plot = 0;
    if (arguments.size() != 2 || !Number(arguments, 0, 0xFFFE, id) || !Number(arguments, 1, 0xFFFE, plot))
        return "usage: mapplot <palette id> <plot id>";
    if (!Lumadex::Database::IsSet())
        return "no show database";
    Comm::ArrayRef const bodies = Lumadex::Database::Get()->GetArray(Lumadex::PaletteBody::ArrayId);
    // Without the array the reference is null as well, so the one test below covers a missing
    // array and a missing body.
    Comm::ConstObjectRef<Lumadex::PaletteBody> const stored(
        bodies ? bodies->GetObject(static_cast<unsigned int>(id), throw_off) : Comm::ObjectRef<Comm::Object>());
    if (!stored)
        return "no such palette body";
    Lumadex::PackBuilder<Lumadex::Lkel> builder;
    Lumadex::Lkel element;
    using Basic = Lumadex::LkelBasicData;
    element.Header().Set(Basic::NO_TIMING, Basic::MAP, Basic::NO_FANNING, 1, 2, Basic::NoPalette, Basic::NoPalette,
                         Basic::NoPalette);
    element.SetSetting(Lumadex::Lkel::Map::Plot, static_cast<std::uint32_t>(plot));
    builder.Append(element);
    // The stored body is const and stays untouched; the clone keeps everything but the look's
    // pack, which Finish fills from the builder. The cast holds because the stored reference
    // already has this class.
    auto* body = static_cast<Lumadex::PaletteBody*>(stored->Clone());
    builder.Finish(body->look.progPack);
    Comm::EditControl edit(*Lumadex::Database::Get());
    // The update belongs to the edit session until Commit. A refused update skips the commit, as
    // the second half of the condition is then not run.
    if (!edit.UpdateObject(Lumadex::PaletteBody::ArrayId, static_cast<unsigned int>(id),
                           Comm::ObjectRef<Comm::Object>(body), throw_off) ||
        !edit.Commit(throw_off, Task::NullProgress))
        return "the body was not stored";
    return {};
}

// The palettes' plot reference index as this node holds it: each palette
// with its plots, "palette:plot+plot", or "none".
std::string PlotRefs(std::string& fields)
{
    if (!Lumadex::Database::IsSet())
        return "no show database";
    Comm::ArrayRef const palettes = Lumadex::Database::Get()->GetArray(Lumadex::PalettePlotRefIndex::ArrayId);
    if (!palettes)
        return "no palette array";
    // The index is an object of the palette array itself, kept under an id of its own, so it is
    // fetched like a palette.
    Comm::ConstObjectRef<Lumadex::PalettePlotRefIndex> const index(
        palettes->GetObject(Lumadex::PalettePlotRefIndex::IndexObject, throw_off));
    if (!index)
        return "no plot reference index";
    std::string refs;
    for (auto const& [palette, plots] : index->paletteRefs) {
        // Palette 3 with plots 5 and 7 and palette 4 with plot 5 read "3:5+7,4:5".
        refs += (refs.empty() ? "" : ",") + std::to_string(palette.id) + ":";
        std::string each;
        for (Lumadex::PlotId const plot : plots) {
            if (!each.empty())
                each += '+';
            each += std::to_string(plot.id);
        }
        refs += each;
    }
    fields = "refs=" + (refs.empty() ? std::string("none") : refs);
    return {};
}

} // namespace

Node::Node(int output, std::string directory) : m_output(output), m_directory(std::move(directory))
{
    // Set before the hooks go in, because ShowInfo and ShowError reach the node through it. The
    // destructor works the other way round and puts the earlier hooks back first.
    s_node = this;
    Os::Info = &ShowInfo;
    Os::Error = &ShowError;
}

Node::~Node()
{
    Os::Info = m_info;
    Os::Error = m_error;
    s_node = nullptr;
}

Node& Node::Get()
{
    // There is no test for null: this may be called only while a node lives.
    return *s_node;
}

void Node::Say(std::string const& line)
{
    std::string const whole = line + "\n";
    // Held until the whole line is out, since the reader's side, the stages and the hooks may run
    // on different threads and their lines must not mix.
    qor::checked_lock hold(m_outputLock);
    for (std::size_t written = 0; written < whole.size();) {
        // A write may take only part of the line: if 4 of 10 bytes went out, the next turn goes on
        // at the fifth. When a write fails, the rest of the line is dropped.
        ssize_t const n = ::write(m_output, whole.data() + written, whole.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void Node::StartReader()
{
    // The thread works on this node's queue and locks, so the node must outlive it; JoinReader has
    // to be called before the node goes.
    m_reader = std::thread([this] {
        std::string line;
        bool more = true;
        while (more) {
            // Nothing is read after "quit": the program ends without waiting for its input to.
            more = std::getline(std::cin, line) && line != "quit";
            {
                qor::checked_lock hold(m_commandLock);
                // The end of input is queued as "quit" too, so the program also ends when whoever
                // drives it closes the pipe.
                m_commands.push_back(more ? line : "quit");
            }
            // Posted after the lock is released and once for each queued line, so every line has a
            // message that fetches it.
            Os::Post(Gut::TargettedMessage(*this, command_waiting, 0), Self);
        }
    });
}

void Node::JoinReader()
{
    // A reader that was never started, or is already joined, is passed over. Otherwise this waits
    // until the reader has met "quit" or the end of input.
    if (m_reader.joinable())
        m_reader.join();
}

bool Node::HandleMessage(Gut::Message const& message)
{
    // Messages for other targets are reported as not handled, so that they can go on to their own
    // handlers.
    if (message.GetMID() != Gut::MID_TARGET_EVENT || Gut::TargettedMessage::GetHandler(message) != this)
        return false;
    std::string line;
    {
        qor::checked_lock hold(m_commandLock);
        // The message was this node's even when no line is left, so it counts as handled.
        if (m_commands.empty())
            return true;
        // The line is moved out under the lock and run after it is released, so the reader can
        // queue more input while a long command runs.
        line = std::move(m_commands.front());
        m_commands.pop_front();
    }
    Say(Run(line));
    return true;
}

std::string Node::Run(std::string const& line)
{
    std::istringstream in(line);
    std::string name;
    in >> name;
    Arguments arguments;
    // Words are split at white space, so no single argument, a password for instance, can contain
    // a blank.
    for (std::string word; in >> word;)
        arguments.push_back(word);
    std::string fields;
    std::string error;
    // Each command returns its error text, empty for success, and leaves its results in fields. A
    // new command must keep to this, because a text returned by mistake turns the answer into an
    // error and drops the fields.
    if (name == "up")
        error = Up(arguments);
    else if (name == "stats")
        error = Stats(fields);
    else if (name == "physical")
        error = PhysicalNodes(fields);
    else if (name == "addlogical")
        error = AddLogical(arguments, fields);
    else if (name == "setrate")
        error = SetRate(arguments);
    else if (name == "removelogical")
        error = RemoveLogical(arguments);
    else if (name == "login")
        error = Login(arguments, fields);
    else if (name == "logout")
        error = Logout(fields);
    else if (name == "addnode")
        error = AddNode(arguments, fields);
    else if (name == "setport")
        error = SetPort(arguments, fields);
    else if (name == "settings")
        error = Settings(fields);
    else if (name == "tables")
        error = Tables(fields);
    else if (name == "mapplot")
        error = MapPalettePlot(arguments);
    else if (name == "plotrefs")
        error = PlotRefs(fields);
    else if (name == "quit")
        GutApplication::Get()->Quit(0);
    else
        error = "unknown command";
    // The name is repeated so that an answer can be matched to its command: "error up the stages
    // run already" or "ok addlogical id=3".
    if (!error.empty())
        return "error " + name + " " + error;
    return "ok " + name + (fields.empty() ? "" : " " + fields);
}

} // namespace ShowNode
