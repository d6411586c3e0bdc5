/*
 * Chooses the command of a link from the array its target lies in, and ties the links into the
 * show's arrays, directories and archives. Two predicates sort array ids into those that play and
 * those that are selected, and both the default command and the allowed ones are drawn from them.
 * The command keeps its own copy of the target's array id, which every change of target has to
 * renew, because later checks read that copy. The schema checks the link directory when a server
 * initialises it, and the registrations at the end give the types their stored codes and names.
 */
#include "lightinglayer/lumadex/library/link/lumadex_link.h"

#include "lightinglayer/lumadex/basics/lumadex_collection_directory.h"
#include "lightinglayer/lumadex/library/link/lumadex_link_array.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/server/comm_server.h"

#include <algorithm>

namespace Lumadex {

Os::Log::Context const& LinkLogContext()
{
    static Os::Log::Context const context("Link", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

// The arrays whose objects play, and those that are only selected.
bool Plays(Comm::array_id array)
{
    return array == 2 || array == 5 || array == 51;
}

// No id may stand both here and in Plays: callers ask Plays first, so such an id would count as
// one that plays.
bool IsSelected(Comm::array_id array)
{
    switch (array) {
    case 4:
    case 6:
    case 7:
    case 8:
    case 38:
    case 42:
    case 49:
        return true;
    default:
        return false;
    }
}

class LinkSchema : public ClassArraySchema<LinkArray, OneFileSchema> {
public:
    using ClassArraySchema::ClassArraySchema;

    bool Initialize(Comm::Server& server) const override { return CheckDirectory(server); }

private:
    // Object 16 of the directories, bound to the server and refreshed.
    static bool CheckDirectory(Comm::Server& server)
    {
        // The lambda makes the directory object when it has to be added; initialising the same
        // server again adds no second one.
        return CheckCollectionDirectory(
            server, Link::DirectoryObject, [] { return static_cast<PublicDirectory*>(new LinkDirectory); },
            LinkLogContext(), "Link");
    }
};

} // namespace

// For each known array this is the first entry of GetSupportedCommands, so the default is always
// an allowed command. The two must be changed together.
CommandType Command::GetDefaultCommand() const
{
    if (Plays(type))
        return CommandType_Go;
    if (IsSelected(type))
        return CommandType_Select;
    OS_LOG(LinkLogContext(), Os::Log::Error, "type was " << type);
    return CommandType_None;
}

// Logs nothing for an unknown array, unlike the default. SetCmd on such a link finds an empty list
// and leaves the command alone.
std::vector<CommandType> Command::GetSupportedCommands() const
{
    if (Plays(type))
        return {CommandType_Go, CommandType_Pause, CommandType_Back, CommandType_Flash};
    if (IsSelected(type))
        return {CommandType_Select};
    return {};
}

void Link::SetTarget(TargetDirId const& to)
{
    target = to;
    // Has to come before the default is asked for, which reads type. With 2 left from an old
    // target, a move to array 6 would give Go instead of Select.
    cmd.type = to.arrayId;
    cmd.cmdId = cmd.GetDefaultCommand();
}

void Link::Replace(unsigned int objectId, unsigned int arrayId, unsigned int dirId)
{
    // TargetId takes the array before the object, the reverse of the parameters here.
    SetTarget(TargetDirId(TargetId(arrayId, objectId), dirId));
}

void Link::Replace(unsigned int objectId, unsigned int arrayId, unsigned int dirId, CommandType command)
{
    target = TargetDirId(TargetId(arrayId, objectId), dirId);
    cmd.type = arrayId;
    cmd.cmdId = command;
}

void Link::Replace(Link const& other)
{
    // Both are copied together, so the array id in the command still matches the one in the
    // target.
    target = other.target;
    cmd = other.cmd;
}

void Link::SetCmd(Command const& command)
{
    // The list comes from this link's own array, not from the argument's. Pause is taken by a link
    // to array 5 and dropped without a word by one to array 6.
    std::vector<CommandType> const allowed = cmd.GetSupportedCommands();
    if (std::find(allowed.begin(), allowed.end(), command.cmdId) != allowed.end())
        cmd.cmdId = command.cmdId;
}

Comm::ArrayRef LinkArray::Get()
{
    return Database::Get()->GetArray(Link::ArrayId);
}

Comm::SchemaRef LinkArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<LinkSchema>(Link::ArrayId);
    return schema;
}

LinkDirectory::LinkDirectory() : PublicDirectory(Link::ArrayId, DirectoryId(1, Link::DirectoryObject), L"Command") {}

qor::gstring const& LinkDirectory::GetUserName()
{
    static qor::gstring const name(L"Links");
    return name;
}

void LinkLinkControl() {}

xtti::member_map const LinkDirectory::member_list =
    XTTI_MEMBERS(LinkDirectory, XTTI_BASE(PublicDirectory, PublicDirectory::TypeCode, 2803, L"PublicDirectory"));
// The code given for cmdId, 1347, is the one CommandType is registered with below; the link's cmd
// likewise names 1367, that of Command.
xtti::member_map const Command::member_list =
    XTTI_MEMBERS(Command, XTTI_MEMBER(type, 64, 2820), XTTI_MEMBER(cmdId, 1347, 2819));
xtti::member_map const Link::member_list =
    XTTI_MEMBERS(Link, XTTI_MEMBER(target, 1368, 2807), XTTI_MEMBER(cmd, 1367, 2809),
                 XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 2804, L"DirectoryItem"));

} // namespace Lumadex

// Codes, names, members and values are shared by every stored show; the
// order is the unit's registration order.
XTTI_CLASS(Lumadex_LinkDirectory, Lumadex::LinkDirectory, 1341, "LinkDirectory", Lumadex::LinkDirectory::member_list,
           heap);
// The names go by position, from 0 for "Goto Cmdline" to 12 for "Assert". A name put in between
// would shift the meaning of all after it, and CommandType_None, 13, has no name of its own.
XTTI_ENUM_THROUGH(Lumadex_CommandType, Lumadex::CommandType, 1347, "CommandType", 0, 0, 0, Lumadex::CommandType_None,
                  L"Goto Cmdline", L"Apply", L"Select", L"Flash", L"Latch", L"Restart", L"Release", L"Go", L"Pause",
                  L"Skip Fwd", L"Back", L"Goto", L"Assert");
XTTI_CLASS(Lumadex_Command, Lumadex::Command, 1367, "Command", Lumadex::Command::member_list, lifecycle, class_compare,
           class_text);
XTTI_CLASS(Lumadex_Link, Lumadex::Link, 1340, "Link", Lumadex::Link::member_list, lifecycle, class_compare, class_text);
