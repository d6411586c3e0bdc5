#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace Lumadex {

// "Link" below "Lumadex": the links and their array.
Os::Log::Context const& LinkLogContext();

enum CommandType : std::uint32_t {
    CommandType_GotoCmdline = 0,
    CommandType_Apply = 1,
    CommandType_Select = 2,
    CommandType_Flash = 3,
    CommandType_Latch = 4,
    CommandType_Restart = 5,
    CommandType_Release = 6,
    CommandType_Go = 7,
    CommandType_Pause = 8,
    CommandType_SkipFwd = 9,
    CommandType_Back = 10,
    CommandType_Goto = 11,
    CommandType_Assert = 12,
    // What a link to a kind without commands carries.
    CommandType_None = 13,
};

// The command a link performs and the array of its target, which chooses
// the commands allowed.
struct Command {
    static constexpr xtti::type_code TypeCode = 1367;

    // The target array's default; CommandType_None, logged, for an array
    // without commands.
    CommandType GetDefaultCommand() const;
    // In their order; none for an array without commands.
    std::vector<CommandType> GetSupportedCommands() const;

    Comm::array_id type = 0xFFFFFFFF;
    CommandType cmdId = CommandType_GotoCmdline;

    static xtti::member_map const member_list;
};

// A numbered pointer at another show object with the command that using it
// performs there.
class Link : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 1340;
    static constexpr unsigned int ArrayId = 44;
    // Object 16 of the directories array numbers the links.
    static constexpr unsigned int DirectoryObject = 16;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, DirectoryObject); }

    // The target, with its array's default command.
    void SetTarget(TargetDirId const& to);
    void Replace(unsigned int objectId, unsigned int arrayId, unsigned int dirId);
    // The target with this command, allowed or not.
    void Replace(unsigned int objectId, unsigned int arrayId, unsigned int dirId, CommandType cmd);
    // The other's target and command; the directory-item part stays.
    void Replace(Link const& other);
    // Takes the command's id only when the target's array allows it.
    void SetCmd(Command const& command);

    TargetDirId target;
    Command cmd;

    static xtti::member_map const member_list;
};

// Keeps the unit of the links and its registrations linked.
void LinkLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::CommandType);
XTTI_DECLARE(Lumadex::Command);
XTTI_DECLARE(Lumadex::Link);
