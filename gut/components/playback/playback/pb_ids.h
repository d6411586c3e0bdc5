#pragma once

#include "system/ids/gutdeviceid.h"

#include <cstdint>

// Every object type, message id and group of the playback cloud, in one
// place: each class takes its ids from here.
namespace pb {

// The playback cloud is replicated store 0: LAN message type 0xA100,
// node-attribute key 263.
inline constexpr unsigned int StoreIndex = 0;

// The kinds of node whose processes are the cloud's peers, ended by 33.
inline constexpr Gut::NodeType CloudNodeTypes[] = {1, 19, 20, 30, 26, 3, 33};

// Node types this library tests.
enum NodeKind : Gut::NodeType {
    NodeCritical = 1,
    NodeDesktop = 3,
    NodeOB = 19,
    NodeIOP = 20,
    NodeVisualizer = 26,
    NodeVisualizerPeer = 30,
    NodeInvalid = 33,
};

// Object types; each object joins its group in its constructor.
enum ObjectTypeId : std::uint16_t {
    ObjShowState = 256,
    ObjSurface = 257,
    ObjVSurface = 258,
    ObjConsole = 259,
    ObjPage = 260,
    ObjCEditorPlayback = 261,
    ObjCListPlayback = 262,
    ObjCScenePlayback = 263,
    ObjCGroupPlayback = 264,
    ObjCMacroPlayback = 265,
    ObjPSEState = 266,
    ObjHighlight = 267,
    ObjBatchPlayback = 268,
    ObjCFadeMasterTask = 269,
};

// Message ids; 263 to 265 are not used.
enum MessageTypeId : std::int32_t {
    MsgCreated = 1,
    MsgAddRemoveSurface = 257,
    MsgSurface = 258,
    MsgVSurfaceAddMaster = 259,
    MsgAddRemoveRef = 260,
    MsgSetRefCount = 261,
    MsgPlaybackSetFaderPos = 262,
    MsgPlaybackSetValue = 266,
    MsgPlaybackSetUValue = 267,
    MsgPlaybackSetLedState = 268,
    MsgPlaybackResetOnRelease = 269,
    MsgChangePage = 270,
    MsgPageCheckHeldover = 271,
    MsgChooseMaster = 272,
    MsgCPlaybackSetLatestId = 273,
    MsgSelectedMasters = 274,
    MsgDeskLock = 275,
    MsgGmDbo = 276,
    MsgRestoreActivity = 277,
    MsgThrusterMode = 278,
    MsgPlaybackRate = 279,
};

enum GroupIdOf : std::uint32_t {
    GroupShowState = 256,
    GroupPlayback = 257,
    GroupConsole = 258,
    GroupSurface = 259,
    GroupPage = 260,
    GroupTask = 261,
    GroupPSEState = 262,
    GroupHighlight = 263,
};

} // namespace pb
